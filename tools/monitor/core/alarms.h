#pragma once

// Temperature alarms per sensor: a high and a low threshold and a delay. An alarm is raised
// when the temperature has stayed past its threshold (above the high one, below the low one)
// for the whole delay, and cleared once it is back inside by the hysteresis: at or below
// high - AlarmHysteresis, at or above low + AlarmHysteresis. A reading without a temperature
// neither raises nor clears; it restarts the delay.

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

inline constexpr double AlarmHysteresis = 2.0; // degrees Celsius

struct AlarmLimits {
    std::optional<double> high;
    std::optional<double> low;
    double delaySeconds = 0;
    bool operator==(const AlarmLimits&) const = default;
};

enum class AlarmKind { High, Low };
const char* AlarmKindName(AlarmKind kind); // "high", "low"

struct AlarmEvent {
    int sensor = 0;
    AlarmKind kind = AlarmKind::High;
    bool raised = false; // false: cleared
    double value = 0;
    bool operator==(const AlarmEvent&) const = default;
};

class AlarmWatch {
public:
    // Limits of a sensor; changing them starts that sensor's alarms afresh (cleared, no delay
    // running).
    void SetLimits(int sensor, const AlarmLimits& limits);
    void ClearLimits();

    // One reading of a sensor at a time in seconds (the caller's clock, steady and rising).
    std::vector<AlarmEvent> Update(int sensor, double value, double now);

    bool Raised(int sensor, AlarmKind kind) const;

private:
    struct State {
        std::optional<double> pastSince;
        bool raised = false;
    };
    struct Sensor {
        AlarmLimits limits;
        State high;
        State low;
    };
    std::map<int, Sensor> m_sensors;
};

// Runs the alarm command as a program with its own argument list (no shell in between: a
// sensor's value can never become part of a command line), stdin from /dev/null, stdout and
// stderr the monitor's. It starts as a program of its own: every signal at its default action and
// none blocked, whatever the monitor does with them, and no descriptor open but those three.
// The program is looked up in PATH when it has no slash. At most one runs per key (the sensor):
// while it runs, a new alarm of that sensor starts nothing. Children are reaped by Reap() and
// the destructor (without waiting for them).
class CommandRunner {
public:
    CommandRunner() = default;
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Empty on success, else why it could not start (also when the last one of the key still
    // runs).
    std::string Run(int key, const std::string& program, const std::vector<std::string>& args);
    // Whether the program started for the key has not ended yet.
    bool Running(int key);
    // Collects the children that have ended; returns how many are still running.
    std::size_t Reap();

private:
    std::map<int, pid_t> m_children;
};

// The alarm command's arguments: sensor number, value, "high" or "low".
std::vector<std::string> AlarmArguments(const AlarmEvent& event);
