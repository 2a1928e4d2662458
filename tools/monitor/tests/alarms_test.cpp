// Alarms on a fake clock: thresholds, delay, hysteresis, and the command they run.

#include "alarms.h"
#include "monitor_engine.h"
#include "monitor_support.h"
#include "peer_areas.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

struct Step {
    double time;
    double value;
    std::vector<AlarmEvent> expected;
};

struct Case {
    const char* name;
    AlarmLimits limits;
    std::vector<Step> steps;
};

AlarmEvent Raised(AlarmKind kind, double value) {
    return {3, kind, true, value};
}
AlarmEvent Cleared(AlarmKind kind, double value) {
    return {3, kind, false, value};
}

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmWatch watch;
        watch.SetLimits(3, c.limits);
        for (const Step& s : c.steps) {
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
    watch.SetLimits(1, {40.0, std::nullopt, 0}); // unchanged: stays raised
    EXPECT_TRUE(watch.Raised(1, AlarmKind::High));
    watch.SetLimits(1, {50.0, std::nullopt, 0});
    EXPECT_FALSE(watch.Raised(1, AlarmKind::High));
    EXPECT_TRUE(watch.Update(1, 41, 1).empty());
}

// A script that writes each of its arguments on a line of its own to a file.
std::string WriteRecorder(const TempDir& dir, const std::string& out) {
    const std::string script = dir.file("record.sh");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    chmod(script.c_str(), 0700);
    return script;
}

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
    EXPECT_EQ(runner.Run(script, AlarmArguments(event)), "");
    EXPECT_EQ(WaitForFile(out), "7\n-3\nlow\n");

    // Text that a shell would take apart stays one argument, and runs nothing.
    std::remove(out.c_str());
    EXPECT_EQ(runner.Run(script, {"a b", "$(touch " + dir.file("pwned") + ")", ";x"}), "");
    EXPECT_EQ(WaitForFile(out), "a b\n$(touch " + dir.file("pwned") + ")\n;x\n");
    EXPECT_FALSE(std::ifstream(dir.file("pwned")).good());

    EXPECT_NE(runner.Run(dir.file("missing"), {}), "");
    for (int i = 0; i < 500 && runner.Reap() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(runner.Reap(), 0u) << "ended children are collected";
}

// The whole way at each readout: the area's value, the delay on the caller's clock, the
// command with its arguments, and the clearing.
TEST(AlarmTest, ReadoutsRaiseAlarmsAndRunTheCommand) {
    TempDir dir;
    const std::string out = dir.file("argv");
    const std::string tag = std::to_string(getpid());
    TestArea mbm("quelmor-montest-" + tag + "-alarm-mbm", MbmAreaSize, 0);
    MonitorConfig config;
    config.mbmName = "quelmor-montest-" + tag + "-alarm-mbm";
    config.companionName = "quelmor-montest-" + tag + "-alarm-none";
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
    EXPECT_TRUE(engine.Read(13, wall).alarms.empty()) << "within the hysteresis";
    PutRecord(mbm.bytes(), 3, 28, 28, 31, 3);
    const auto cleared = engine.Read(14, wall);
    ASSERT_EQ(cleared.alarms.size(), 1u);
    EXPECT_FALSE(cleared.alarms[0].raised);
}

} // namespace
