// quelmor-monitor: shows, charts, logs and exports what Quelmor publishes into the hardware
// monitor's and the companion's shared areas. When their owners are not running it creates
// both areas as the owners lay them out (and removes only those at the end); when they are,
// it only reads.

#include "cli/display_check.h"
#include "core/publication/peer_layout.h"
#include "headless_monitor.h"
#include "monitor_settings.h"
#include "monitor_window.h"
#include "peer_areas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    parser.addOption({"interval",
                      "Seconds between two readouts, 0.5 to 3600 (default: from "
                      "the settings, 1).",
                      "seconds"});
    parser.addOption({"no-window",
                      "Run only the readouts and the exports, without a window or a display;\n"
                      "every change of an export's state and every alarm is said on stderr."});
}

// Reads the command line into `options`; gives the exit code when the monitor ends here. Runs
// before any display is opened, so --help and --version answer without one.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& options) {
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName("quelmor-monitor");
    QCoreApplication::setApplicationVersion(QUELMOR_VERSION);
    QCommandLineParser parser;
    Describe(parser);
    parser.process(probe); // ends the program itself for --help, --version and mistakes
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr,
                     "quelmor-monitor: takes no arguments besides its options (got \"%s\")\n",
                     qPrintable(parser.positionalArguments().value(0)));
        return 1;
    }
    options.noWindow = parser.isSet("no-window");
    options.config = parser.isSet("config") ? parser.value("config") : DefaultSettingsPath();
    if (parser.isSet("mbm")) {
        options.mbm = parser.value("mbm");
    }
    if (parser.isSet("companion")) {
        options.companion = parser.value("companion");
    }
    if (parser.isSet("interval")) {
        bool ok = false;
        options.interval = parser.value("interval").toDouble(&ok);
        if (!ok || !(options.interval >= 0.5 && options.interval <= 3600)) {
            std::fprintf(stderr, "quelmor-monitor: bad interval \"%s\"\n",
                         qPrintable(parser.value("interval")));
            return 2;
        }
    }
    if (options.mbm.isEmpty() || options.companion.isEmpty() || options.mbm.contains('/') ||
        options.companion.contains('/')) {
        std::fprintf(stderr, "quelmor-monitor: an area name is empty or holds '/'\n");
        return 2;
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

// Makes both areas as their owners would when they are missing; false (said on stderr) when
// one can be neither made nor found.
bool MakeAreas(OwnedArea& mbm, OwnedArea& companion) {
    bool made = true;
    for (auto [area, size, layOut] :
         {std::tuple{&mbm, MbmAreaSize, &LayOutMbmArea},
          std::tuple{&companion, CompanionAreaSize, &LayOutCompanionArea}}) {
        if (area->CreateOrFind(size, layOut) == OwnedArea::Outcome::Failed) {
            std::fprintf(stderr, "quelmor-monitor: area \"%s\": %s\n", area->name().c_str(),
                         area->error().c_str());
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
    // ending the monitor.
    signal(SIGXFSZ, SIG_IGN);

    if (!options.noWindow &&
        !DisplayAvailable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                          std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "quelmor-monitor: %s\n", NoDisplayText);
        return 1;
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
        HeadlessMonitor monitor(std::move(settings));
        code = QCoreApplication::exec();
    } else {
        MonitorWindow window(std::move(settings), options.config);
        // Closing the window ends the monitor; with a tray it can be hidden from there instead.
        QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
        window.show();
        code = QApplication::exec();
    }
    close(stopFd);
    return code != 0 ? code : status;
}
