// quelmor-monitor: shows, charts, logs and exports what Quelmor publishes into the hardware
// monitor's and the companion's shared areas. When their owners are not running it creates
// both areas as the owners lay them out (and removes only those at the end); when they are,
// it only reads.

#include "core/publication/peer_layout.h"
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
#include <optional>
#include <tuple>

namespace {

struct Options {
    QString config;
    QString mbm = MbmAreaName;
    QString companion = CompanionAreaName;
    double interval = 0; // 0: from the settings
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

    QApplication app(argc, argv);
    QApplication::setApplicationName("quelmor-monitor");
    QApplication::setApplicationVersion(QUELMOR_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);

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
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [stopFd] {
        signalfd_siginfo info;
        while (read(stopFd, &info, sizeof info) > 0) {
        }
        QCoreApplication::quit();
    });

    MonitorWindow window(std::move(settings), options.config);
    // Closing the window ends the monitor; with a tray it can be hidden from there instead.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    window.show();
    const int code = app.exec();
    close(stopFd);
    return code != 0 ? code : status;
}
