// quelmor-demo: Quelmor's main window fed by two simulated joysticks, whose four axes follow
// thermistors at slowly drifting room temperatures. It runs in a temporary working directory of
// its own with a settings file of matching coefficients and all four channels on, so it never
// touches a real Quelmor.ini, and it creates the two peers' shared areas when they do not exist
// (and removes at exit only those it created), so a peer reader shows what Quelmor publishes.
// Ended by SIGTERM, SIGINT or SIGHUP it closes like the program and cleans up after itself.

#include "app/command_line.h"
#include "app/display_check.h"
#include "app/program.h"
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "core/settings/settings.h"
#include "gui/qt/application.h"
#include "peer_areas.h"
#include "platform/termination_signals.h"
#include "thermistor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A typical 10 kOhm NTC as the axis sees it: raw 10000 at 25 degrees Celsius.
constexpr double A = TenKiloOhmA;
constexpr double B = TenKiloOhmB;
constexpr double C = TenKiloOhmC;

// Where each simulated room sits and how it drifts (degrees Celsius, seconds).
struct Room {
    double base;
    double swing;
    double period;
    double phase;
};
constexpr std::array<Room, ChannelCount> Rooms{{
    {21.5, 1.5, 600, 0.0},
    {23.0, 0.8, 420, 1.3},
    {19.0, 2.0, 900, 2.1},
    {25.5, 1.0, 300, 4.0},
}};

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

void writeDemoSettings() {
    TimeMess = 5;
    Mini = false;
    ShowWarning = false;
    SaveOptions();
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].A = A;
        Channels[n].B = B;
        Channels[n].C = C;
        Channels[n].Active = true;
        Channels[n].MBM = static_cast<uint8_t>(n);
        SaveChannelActive(n);
        SaveChannelMBM(n);
    }
    SaveCoefficients();
}

// Two simulated joysticks in a simulated room: the rooms drift slowly and each reading carries
// a little noise; every step sets the four axes to what a thermistor at the room's temperature
// would give, and the program reads them as it reads real joysticks.
class RoomSimulation : public IJoystick {
public:
    RoomSimulation() : m_random(std::random_device{}()) { m_elapsed.start(); }

    std::optional<JoyPosition> read(int id) override {
        if (id < 0 || id > 1) {
            return std::nullopt;
        }
        return m_positions[static_cast<std::size_t>(id)];
    }

    void step() {
        const double seconds = static_cast<double>(m_elapsed.elapsed()) / 1000.0;
        for (int n = 1; n <= ChannelCount; ++n) {
            const Room& room = Rooms[static_cast<std::size_t>(n - 1)];
            double& drift = m_wander[static_cast<std::size_t>(n - 1)];
            drift = std::clamp(drift + m_step(m_random), -1.0, 1.0);
            const double celsius =
                room.base + drift +
                room.swing * std::sin(2 * M_PI * seconds / room.period + room.phase) +
                m_noise(m_random);
            JoyPosition& joystick = m_positions[n <= 2 ? 0 : 1];
            (n % 2 == 1 ? joystick.x : joystick.y) =
                PositionForRaw(RawForTemperature(celsius, A, B, C));
        }
    }

private:
    std::array<JoyPosition, 2> m_positions{};
    std::mt19937 m_random;
    std::normal_distribution<double> m_noise{0.0, 0.05};
    std::normal_distribution<double> m_step{0.0, 0.006};
    std::array<double, ChannelCount> m_wander{};
    QElapsedTimer m_elapsed;
};

// Makes the demo's working directory the current one and writes its settings there. Gives the
// exit code when the demo cannot go on (0 when it was asked to end meanwhile).
std::optional<int> PrepareWorkDir(const QTemporaryDir& workDir) {
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "quelmor-demo: cannot make a working directory\n");
        return 1;
    }
    try {
        writeDemoSettings();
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

    // A demo killed outright (SIGKILL, a crash) leaves its directory behind; the next one clears
    // those of demos that are gone.
    RemoveStaleWorkDirs(QDir::tempPath());
    const QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/") + WorkDirPrefix() +
                                QStringLiteral("XXXXXX"));
    if (const std::optional<int> code = PrepareWorkDir(workDir)) {
        return *code;
    }

    // The peers' areas, made as their owners make them when those are not running; an area
    // that exists (its peer runs) or cannot be made is left alone.
    OwnedArea companion(CompanionAreaName);
    OwnedArea mbm(MbmAreaName);
    companion.CreateOrFind(CompanionAreaSize, LayOutCompanionArea);
    mbm.CreateOrFind(MbmAreaSize, LayOutMbmArea);

    RoomSimulation rooms;
    rooms.step(); // the first samples already see the rooms
    QTimer simulation;
    simulation.setTimerType(Qt::PreciseTimer);
    QObject::connect(&simulation, &QTimer::timeout, [&rooms] { rooms.step(); });
    // Ten changes a second are plenty for a burst of half a second, and keep the simulated
    // hardware from costing more than the program it feeds.
    simulation.start(100);

    TfrmMain::Options options;
    options.joystick = &rooms;
    const int code = RunQuelmor(app, std::move(options));
    simulation.stop();
    return code;
}
