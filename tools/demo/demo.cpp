// quelmor-demo: Quelmor's main window fed by two simulated joysticks, whose four axes follow
// thermistors at slowly drifting room temperatures. It runs in a temporary working directory of
// its own with a settings file of matching coefficients and all four channels on, so it never
// touches a real Quelmor.ini, and it creates the two peers' shared areas when they do not exist
// (and removes at exit only those it created), so a peer reader shows what Quelmor publishes.
// Ended by SIGTERM, SIGINT or SIGHUP it closes like the program and cleans up after itself.

#include "app/composition.h"
#include "app/program.h"
#include "cli/command_line.h"
#include "cli/display_check.h"
#include "demo_world.h"
#include "gui/qt/application.h"
#include "platform/termination_signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace {

// Working directories are named "quelmor-demo-<pid>-" and six letters.
QString WorkDirPrefix(pid_t pid = getpid()) {
    return QStringLiteral("quelmor-demo-%1-").arg(pid);
}

// Removes the working directories, ours by owner and name, of demos no longer running.
void RemoveStaleWorkDirs(const QString& base) {
    const QFileInfoList entries = QDir(base).entryInfoList(
        {QStringLiteral("quelmor-demo-*-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QStringList parts = entry.fileName().split(QLatin1Char('-'));
        bool isNumber = false;
        const long pid = parts.size() == 4 ? parts[2].toLong(&isNumber) : 0;
        struct stat st {};
        if (!isNumber || pid <= 0 ||
            lstat(QFile::encodeName(entry.filePath()).constData(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
            continue;
        }
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            QDir(entry.filePath()).removeRecursively();
        }
    }
}

// Makes the demo's working directory the current one and writes its settings there. Gives the
// exit code when the demo cannot go on (0 when it was asked to end meanwhile).
std::optional<int> PrepareWorkDir(const QTemporaryDir& workDir) {
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "quelmor-demo: cannot make a working directory\n");
        return 1;
    }
    try {
        WriteDemoSettings();
    } catch (const std::exception& e) {
        // A request to end the demo cuts short any wait for the settings lock and refuses the
        // write: the demo ends as asked, and its directory goes with workDir.
        if (TerminationSignals::Pending()) {
            return 0;
        }
        std::fprintf(stderr, "quelmor-demo: %s\n", e.what());
        return 1;
    }
    return std::nullopt;
}

constexpr const char* Description =
    "Quelmor's main window fed by two simulated joysticks with a thermistor on each axis, for\n"
    "a look at Quelmor without the hardware. It keeps its settings in a temporary directory of\n"
    "its own and creates the two peers' shared areas when they are missing (removing them at\n"
    "exit); start quelmor-peer-reader first to see what is published there.";

} // namespace

int main(int argc, char** argv) {
    CommandLine commandLine;
    if (const std::optional<int> code = ReadCommandLine(argc, argv, "quelmor-demo", QUELMOR_VERSION,
                                                        Description, false, commandLine)) {
        return *code;
    }
    // Requests to end the demo are taken from here on (the program's event loop acts on them once
    // it runs), so that a demo ended early still removes its working directory and areas.
    TerminationSignals::Install();

    if (!DisplayAvailable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                          std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "quelmor-demo: %s\n", NoDisplayText);
        return 1;
    }
    static int qtArgc = 1;
    static char* qtArgs[] = {argv[0], nullptr};
    QuelmorApplication app(qtArgc, qtArgs);
    // A face of its own: its icon (window and tray), and its name after every window's title
    // and in the tray's tip, so that it is never taken for Quelmor itself.
    QuelmorApplication::setWindowIcon(QIcon(QStringLiteral(":/quelmor-demo.png")));
    QuelmorApplication::setApplicationDisplayName(QStringLiteral("Quelmor demo"));

    // A demo killed outright (SIGKILL, a crash) leaves its directory behind; the next one clears
    // those of demos that are gone.
    RemoveStaleWorkDirs(QDir::tempPath());
    const QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/") + WorkDirPrefix() +
                                QStringLiteral("XXXXXX"));
    if (const std::optional<int> code = PrepareWorkDir(workDir)) {
        return *code;
    }

    DemoWorld world;
    TfrmMain::Options options;
    options.joystick = &world.rooms();
    options.hooks = ProgramHooks();
    return RunQuelmor(app, std::move(options));
}
