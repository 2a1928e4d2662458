// Alarms on a fake clock: thresholds, delay, hysteresis, and the command they run.

#include "alarms.h"
#include "monitor_engine.h"
#include "monitor_support.h"
#include "peer_areas.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// One reading on the fake clock. `expected` is the exact list of events that `Update` must return
// for it, and it is empty when the reading changes nothing.
struct Step {
    double time;
    double value;
    std::vector<AlarmEvent> expected;
};

// As the case names show, `limits` reads as {high threshold, low threshold, delay in seconds},
// with `std::nullopt` for a side that is not watched.
struct Case {
    const char* name;
    AlarmLimits limits;
    std::vector<Step> steps;
};

// Every event in the table is for sensor 3, the only sensor the table test sets limits for. The
// fields run {sensor, kind, raised, value}, matching the order the command later receives them in.
AlarmEvent Raised(AlarmKind kind, double value) {
    return {3, kind, true, value};
}
AlarmEvent Cleared(AlarmKind kind, double value) {
    return {3, kind, false, value};
}

// Hysteresis trace from the fifth case: with the high threshold at 40 and no delay, 42 raises.
// Then 40 and 39 keep it raised, and 38 (40 − 2) clears it. Then 41 raises again at once, because
// a delay of 0 needs no stretch past the threshold.
TEST(AlarmTest, ThresholdDelayAndHysteresis) {
    using enum AlarmKind;
    const std::vector<Case> cases = {
        {"high, no delay: raised at the first reading past it, not at the threshold itself",
         {40.0, std::nullopt, 0},
         {{0, 40, {}}, {1, 41, {Raised(High, 41)}}, {2, 45, {}}}},
        {"high with a delay: raised only once it stayed past for the whole delay",
         {40.0, std::nullopt, 10},
         {{0, 41, {}}, {5, 42, {}}, {9.9, 41, {}}, {10, 41, {Raised(High, 41)}}, {11, 41, {}}}},
        {"a dip back inside restarts the delay",
         {40.0, std::nullopt, 10},
         {{0, 41, {}}, {6, 40, {}}, {7, 41, {}}, {16, 41, {}}, {17, 41, {Raised(High, 41)}}}},
        {"no temperature restarts the delay and neither raises nor clears",
         {40.0, std::nullopt, 10},
         {{0, 41, {}},
          {5, NoTemperature, {}},
          {6, 41, {}},
          {16, 41, {Raised(High, 41)}},
          {17, NoTemperature, {}},
          {18, 41, {}}}},
        {"clears only 2 degrees inside the threshold",
         {40.0, std::nullopt, 0},
         {{0, 42, {Raised(High, 42)}},
          {1, 40, {}},
          {2, 39, {}},
          {3, 38, {Cleared(High, 38)}},
          {4, 41, {Raised(High, 41)}}}},
        {"low: below it for the delay, cleared at low + 2",
         {std::nullopt, 5.0, 3},
         {{0, 4, {}}, {3, 3, {Raised(Low, 3)}}, {4, 6, {}}, {5, 7, {Cleared(Low, 7)}}, {6, 5, {}}}},
        {"both thresholds, a swing from one past the other",
         {30.0, 10.0, 0},
         {{0, 31, {Raised(High, 31)}}, {1, 9, {Cleared(High, 9), Raised(Low, 9)}}}},
    };
    // Each case gets its own `AlarmWatch`, so raised state and delay timers from one case never
    // carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmWatch watch;
        watch.SetLimits(3, c.limits);
        for (const Step& s : c.steps) {
            // Comparing whole vectors checks the order of events too. For example, the swing case
            // needs the high alarm cleared before the low one is raised.
            EXPECT_EQ(watch.Update(3, s.value, s.time), s.expected) << "at " << s.time;
        }
    }
}

TEST(AlarmTest, SensorsAreWatchedApartAndNewLimitsStartAfresh) {
    AlarmWatch watch;
    watch.SetLimits(1, {40.0, std::nullopt, 0});
    EXPECT_TRUE(watch.Update(2, 99, 0).empty()) << "a sensor without limits never alarms";
    ASSERT_EQ(watch.Update(1, 41, 0).size(), 1u);
    EXPECT_TRUE(watch.Raised(1, AlarmKind::High));
    EXPECT_FALSE(watch.Raised(2, AlarmKind::High));
    // Setting limits equal to the current ones keeps the alarm state. Different limits drop it, so
    // 41 under a threshold of 50 then raises nothing.
    watch.SetLimits(1, {40.0, std::nullopt, 0}); // unchanged: stays raised
    EXPECT_TRUE(watch.Raised(1, AlarmKind::High));
    watch.SetLimits(1, {50.0, std::nullopt, 0});
    EXPECT_FALSE(watch.Raised(1, AlarmKind::High));
    EXPECT_TRUE(watch.Update(1, 41, 1).empty());
}

// A script that writes each of its arguments on a line of its own to a file.
std::string WriteRecorder(const TempDir& dir, const std::string& out) {
    // The script writes to a `.part` file and renames it afterwards. `WaitForFile` reads the file
    // as soon as it can open it, so this way it never sees half of the output.
    const std::string script = dir.file("record.sh");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    chmod(script.c_str(), 0700);
    return script;
}

// Polls up to 500 times, 10 ms apart (about 5 s). On timeout it returns a marker text that no
// expectation matches, so a command that never ran fails the comparison instead of hanging.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(not written)";
}

TEST(AlarmTest, CommandGetsSensorValueAndKindAsItsOwnArguments) {
    TempDir dir;
    const std::string out = dir.file("argv");
    const std::string script = WriteRecorder(dir, out);
    CommandRunner runner;
    const AlarmEvent event{7, AlarmKind::Low, true, -3};
    // An empty string means the command was started. Any other text is the reason it was not, as
    // the missing program further down shows.
    EXPECT_EQ(runner.Run(1, script, AlarmArguments(event)), "");
    EXPECT_EQ(WaitForFile(out), "7\n-3\nlow\n");

    // Text that a shell would take apart stays one argument, and runs nothing.
    std::remove(out.c_str());
    // Sensor 2 is used here because a runner starts at most one command per sensor, and sensor 1's
    // recorder may not yet have been collected.
    EXPECT_EQ(runner.Run(2, script, {"a b", "$(touch " + dir.file("pwned") + ")", ";x"}), "");
    EXPECT_EQ(WaitForFile(out), "a b\n$(touch " + dir.file("pwned") + ")\n;x\n");
    // The file would exist only if something had handed the argument to a shell for expansion.
    EXPECT_FALSE(std::ifstream(dir.file("pwned")).good());

    EXPECT_NE(runner.Run(3, dir.file("missing"), {}), "");
    // `Reap` returns how many children are still to be collected. This waits up to about 5 s for
    // it to fall to 0, and then checks it once more.
    for (int i = 0; i < 500 && runner.Reap() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(runner.Reap(), 0u) << "ended children are collected";
}

// This process's children that run `sleep`.
std::vector<pid_t> SleepingChildren() {
    // The command name in `/proc/<pid>/stat` is in parentheses and may itself hold spaces. So the
    // state and parent pid are read after the last `)`, and the pid is the number at the start.
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (stat.find(" (sleep) ") == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) {
            found.push_back(std::stoi(stat));
        }
    }
    return found;
}

// The monitor blocks its stop signals, ignores others and may hold descriptors without
// close-on-exec (a library's socket): none of it reaches the command, and a sensor runs one
// command at a time.
TEST(AlarmTest, ACommandStartsCleanAndOneAtATimePerSensor) {
    // The signal mask and the ignored `SIGXFSZ` are in place only while `Run` starts the child,
    // and are restored right after. The child's clean masks below therefore come from the runner,
    // not from the test.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    const auto oldXfsz = signal(SIGXFSZ, SIG_IGN);
    int inherited[2];
    // The pipe is closed again after `Run`. If either end had leaked, the child's descriptor list
    // would show more than 0, 1 and 2.
    ASSERT_EQ(pipe(inherited), 0); // without close-on-exec

    CommandRunner runner;
    const std::vector<std::string> args{"10"};
    const std::string started = runner.Run(3, "sleep", args);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    signal(SIGXFSZ, oldXfsz);
    close(inherited[0]);
    close(inherited[1]);
    ASSERT_EQ(started, "");
    ASSERT_TRUE(WaitFor([] { return SleepingChildren().size() == 1; }));
    const pid_t first = SleepingChildren()[0];

    // The signals 1 to 31; the C library keeps its own real-time ones for itself.
    const std::string status = ReadFile("/proc/" + std::to_string(first) + "/status");
    // Reads a hexadecimal field of `/proc/<pid>/status`. The +3 skips the newline, colon and tab
    // around the field name. Masking with `0x7fffffff` keeps the bits of signals 1 to 31. A field
    // that cannot be found gives all ones, so its expectation fails.
    const auto mask = [&](const std::string& field) {
        const auto at = status.find("\n" + field + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + field.size() + 3, 16), nullptr, 16) &
                         0x7fffffffull;
    };
    EXPECT_EQ(mask("SigBlk"), 0u) << status;
    EXPECT_EQ(mask("SigIgn"), 0u) << status;
    std::vector<std::string> fds;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(first) + "/fd")) {
        fds.push_back(entry.path().filename().string());
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));

    // While it runs, its sensor starts no other; another sensor does.
    EXPECT_NE(runner.Run(3, "sleep", args), "");
    EXPECT_EQ(runner.Run(4, "sleep", args), "");
    EXPECT_TRUE(WaitFor([] { return SleepingChildren().size() == 2; }));

    // SIGTERM ends it, and then the sensor's next alarm runs again.
    kill(first, SIGTERM);
    // `Running(3)` turns false only once the runner has seen that child end. Only then does sensor
    // 3 accept a new command.
    EXPECT_TRUE(WaitFor([&] { return !runner.Running(3); }, std::chrono::seconds(2)));
    EXPECT_EQ(runner.Run(3, "sleep", args), "");
    EXPECT_TRUE(WaitFor([] { return SleepingChildren().size() == 2; }));
    for (const pid_t pid : SleepingChildren()) {
        kill(pid, SIGKILL);
    }
    // All sleepers are killed, and the runner must collect every one of them.
    EXPECT_TRUE(WaitFor([&] { return runner.Reap() == 0; }));
}

// The whole way at each readout: the area's value, the delay on the caller's clock, the
// command with its arguments, and the clearing.
TEST(AlarmTest, ReadoutsRaiseAlarmsAndRunTheCommand) {
    TempDir dir;
    const std::string out = dir.file("argv");
    const std::string tag = std::to_string(getpid());
    // The process id in the area names keeps concurrent runs of the test apart. No area is created
    // under the companion name, so only the monitor area supplies readings.
    TestArea mbm("quelmor-montest-" + tag + "-alarm-mbm", MbmAreaSize, 0);
    MonitorConfig config;
    config.mbmName = "quelmor-montest-" + tag + "-alarm-mbm";
    config.companionName = "quelmor-montest-" + tag + "-alarm-none";
    // Sensor 3 has a high threshold of 30 and a 2 s delay. Sensor 3 reads 31 from time 10 on, so
    // the reads at 10 and 11 raise nothing, and the read at 12 raises the alarm with 31.
    config.alarms[3] = {30.0, std::nullopt, 2};
    config.alarmCommand = WriteRecorder(dir, out);
    MonitorEngine engine(config);
    const auto wall = std::chrono::system_clock::now();

    PutRecord(mbm.bytes(), 3, 31, 30, 31, 1);
    EXPECT_TRUE(engine.Read(10, wall).alarms.empty());
    EXPECT_TRUE(engine.Read(11, wall).alarms.empty());
    const auto raised = engine.Read(12, wall);
    ASSERT_EQ(raised.alarms.size(), 1u);
    EXPECT_EQ(raised.alarms[0], (AlarmEvent{3, AlarmKind::High, true, 31}));
    EXPECT_TRUE(raised.errors.empty());
    EXPECT_EQ(WaitForFile(out), "3\n31\nhigh\n");

    PutRecord(mbm.bytes(), 3, 29, 30, 31, 2);
    // 29 is within 2 degrees of the threshold 30, so the alarm stays raised. The next reading, 28
    // (30 − 2), clears it.
    EXPECT_TRUE(engine.Read(13, wall).alarms.empty()) << "within the hysteresis";
    PutRecord(mbm.bytes(), 3, 28, 28, 31, 3);
    const auto cleared = engine.Read(14, wall);
    ASSERT_EQ(cleared.alarms.size(), 1u);
    EXPECT_FALSE(cleared.alarms[0].raised);
}

} // namespace
