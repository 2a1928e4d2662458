// quelmor-monitor: shows, charts, logs and exports what Quelmor publishes into the hardware
// monitor's and the companion's shared areas. When their owners are not running it creates
// both areas as the owners lay them out (and removes only those at the end); when they are,
// it only reads.

#include "cli/display_check.h"
#include "core/publication/own_area.h"
#include "core/publication/peer_layout.h"
#include "headless_monitor.h"
#include "instance_lock.h"
#include "journal_line.h"
#include "monitor_settings.h"
#include "monitor_window.h"
#include "peer_areas.h"
#include "stderr_lines.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

namespace {

struct Options {
    QString config;
    QString mbm = MbmAreaName;
    QString companion = CompanionAreaName;
    QString readings = QString::fromStdString(DefaultOwnAreaName());
    double interval = 0; // 0: from the settings
    bool noWindow = false;
};

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Shows, charts, logs and exports the temperatures that Quelmor publishes.\n"
        "Creates the monitor's and the companion's shared areas when they are missing and\n"
        "removes them at the end; areas that their owners made are only read.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"config", "Settings file (default: " + DefaultSettingsPath() + ").", "file"});
    parser.addOption({"mbm", "Name of the monitor's area (default \"$M$B$M$5$S$D$\").", "name"});
    parser.addOption(
        {"companion", "Name of the companion's area (default \"$Dravent2$\").", "name"});
    parser.addOption({"readings",
                      "Name of Quelmor's own readings area, read in place of the monitor's\n"
                      "while Quelmor runs (default \"" +
                          QString::fromStdString(DefaultOwnAreaName()) + "\").",
                      "name"});
    parser.addOption({"interval",
                      "Seconds between two readouts, 0.5 to 3600 (default: from "
                      "the settings, 1).",
                      "seconds"});
    parser.addOption({"no-window",
                      "Run only the readouts and the exports, without a window or a display;\n"
                      "every change of an export's state and every alarm is said on stderr."});
}

// Reads the command line into `options`; gives the exit code when the monitor ends here: 0 for
// --help and --version, 2 for every mistake in the command line. Runs before any display is
// opened, so --help and --version answer without one.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& options) {
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName("quelmor-monitor");
    QCoreApplication::setApplicationVersion(QUELMOR_VERSION);
    QCommandLineParser parser;
    Describe(parser);
    const auto refuse = [](const QString& what) {
        std::fprintf(stderr, "quelmor-monitor: %s\nTry 'quelmor-monitor --help'.\n",
                     qPrintable(what));
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) {
        return refuse(parser.errorText());
    }
    if (parser.isSet("help")) {
        parser.showHelp(0); // ends the program
    }
    if (parser.isSet("version")) {
        parser.showVersion(); // ends the program
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse("takes no arguments besides its options (got \"" +
                      parser.positionalArguments().value(0) + "\")");
    }
    options.noWindow = parser.isSet("no-window");
    options.config = parser.isSet("config") ? parser.value("config") : DefaultSettingsPath();
    if (parser.isSet("mbm")) {
        options.mbm = parser.value("mbm");
    }
    if (parser.isSet("companion")) {
        options.companion = parser.value("companion");
    }
    if (parser.isSet("readings")) {
        options.readings = parser.value("readings");
    }
    if (parser.isSet("interval")) {
        bool ok = false;
        options.interval = parser.value("interval").toDouble(&ok);
        if (!ok || !(options.interval >= 0.5 && options.interval <= 3600)) {
            return refuse("bad interval \"" + parser.value("interval") + "\"");
        }
    }
    if (options.mbm.isEmpty() || options.companion.isEmpty() || options.readings.isEmpty() ||
        options.mbm.contains('/') || options.companion.contains('/') ||
        options.readings.contains('/')) {
        return refuse("an area name is empty or holds '/'");
    }
    return std::nullopt;
}

// SIGINT, SIGTERM and SIGHUP, blocked and readable from the descriptor this gives, so that the
// event loop ends on them and the areas made here are removed.
int BlockStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    return signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Makes both areas as their owners would when they are missing (leaving those made here
// already); false (said on stderr) when one can be neither made nor found.
bool MakeAreas(OwnedArea& mbm, OwnedArea& companion) {
    bool made = true;
    for (auto [area, size, layOut] :
         {std::tuple{&mbm, MbmAreaSize, &LayOutMbmArea},
          std::tuple{&companion, CompanionAreaSize, &LayOutCompanionArea}}) {
        if (area->created()) {
            continue; // ours already
        }
        if (area->CreateOrFind(size, layOut) == OwnedArea::Outcome::Failed) {
            Say(Priority::Error, "area \"" + area->name() + "\": " + area->error());
            made = false;
        }
    }
    return made;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> code = ParseCommandLine(argc, argv, options)) {
        return *code;
    }
    const int stopFd = BlockStopSignals();
    // A log that reaches the file size limit fails its write (and the row is undone) instead of
    // ending the monitor; a stderr whose reader has gone loses its lines instead of ending it
    // without removing the areas.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Qt's own warnings go the way of every other line, never waiting for stderr's reader.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "quelmor-monitor: %s\n", qPrintable(text));
            return;
        }
        Say(type == QtDebugMsg     ? Priority::Debug
            : type == QtInfoMsg    ? Priority::Info
            : type == QtWarningMsg ? Priority::Warning
                                   : Priority::Error,
            text.toStdString());
    });

    if (!options.noWindow &&
        !DisplayAvailable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                          std::getenv("WAYLAND_DISPLAY"))) {
        Say(Priority::Error, NoDisplayText);
        FlushStderrLines(std::chrono::milliseconds(200));
        return 1;
    }
    // One monitor per user: a second of the same kind leaves at once; one of the other kind
    // works only while it holds the active lock (see InstanceLock).
    InstanceLock instance(RuntimeFolder());
    InstanceLock* rule = &instance;
    if (!instance.TakeKind(options.noWindow ? "headless" : "window")) {
        if (instance.error().empty()) {
            Say(Priority::Notice, options.noWindow
                                      ? "another quelmor-monitor --no-window of this user runs "
                                        "already; leaving the work to it"
                                      : "a Quelmor Monitor window of this user is open already");
            FlushStderrLines(std::chrono::milliseconds(200));
            return 0;
        }
        Say(Priority::Warning, instance.error() + "; not checking for other monitors");
        rule = nullptr;
    }
    // Without a window no widget is made, and so no platform plugin or display is needed.
    const std::unique_ptr<QCoreApplication> app =
        options.noWindow ? std::make_unique<QCoreApplication>(argc, argv)
                         : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("quelmor-monitor");
    QCoreApplication::setApplicationVersion(QUELMOR_VERSION);
    if (!options.noWindow) {
        QApplication::setQuitOnLastWindowClosed(false);
    }

    OwnedArea mbm(options.mbm.toStdString());
    OwnedArea companion(options.companion.toStdString());
    const int status = MakeAreas(mbm, companion) ? 0 : 1;

    MonitorSettings settings = LoadSettings(options.config);
    settings.engine.ownName = options.readings.toStdString();
    settings.engine.mbmName = mbm.name();
    settings.engine.companionName = companion.name();
    if (options.interval > 0) {
        settings.intervalSeconds = options.interval;
    }

    QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, app.get(), [stopFd] {
        signalfd_siginfo info;
        while (read(stopFd, &info, sizeof info) > 0) {
        }
        QCoreApplication::quit();
    });

    int code = 0;
    if (options.noWindow) {
        HeadlessMonitor monitor(std::move(settings), rule);
        // The areas the other monitor made went with it: made again where missing.
        monitor.SetTakeOver([&] { MakeAreas(mbm, companion); });
        code = QCoreApplication::exec();
    } else {
        MonitorWindow window(std::move(settings), options.config, rule);
        window.SetTakeOver([&] { MakeAreas(mbm, companion); });
        // Closing the window ends the monitor; with a tray it can be hidden from there instead.
        QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
        window.show();
        code = QApplication::exec();
    }
    close(stopFd);
    // The last lines, if stderr takes them; a stalled stderr does not hold up the end.
    FlushStderrLines(std::chrono::milliseconds(200));
    return code != 0 ? code : status;
}
