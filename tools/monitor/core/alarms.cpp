/*
 * Tracks high and low alarm states per sensor from readings, and starts the alarm program for a
 * sensor as a child process. AlarmWatch keeps each sensor's limits and one State per kind in a
 * map. Update runs the same step for the high threshold and then the low one, and returns the
 * raise and clear events it produced. CommandRunner spawns the program with posix_spawnp and keeps
 * its pid under a key. It learns that a child has ended only through non-blocking waitpid in
 * Running and Reap.
 */
#include "alarms.h"

#include "peer_areas.h"
#include "reading_format.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

// The process's own environment, passed unchanged to each spawned child.
extern char** environ;

const char* AlarmKindName(AlarmKind kind) {
    return kind == AlarmKind::High ? "high" : "low";
}

void AlarmWatch::SetLimits(int sensor, const AlarmLimits& limits) {
    Sensor& s = m_sensors[sensor];
    // Equal limits keep a running delay and a raised alarm. Any change resets both states, so a
    // raised alarm ends without a cleared event.
    if (s.limits == limits) {
        return;
    }
    s = Sensor{limits, {}, {}};
}

void AlarmWatch::ClearLimits() {
    m_sensors.clear();
}

std::vector<AlarmEvent> AlarmWatch::Update(int sensor, double value, double now) {
    std::vector<AlarmEvent> events;
    const auto found = m_sensors.find(sensor);
    if (found == m_sensors.end()) {
        return events;
    }
    Sensor& s = found->second;
    // NoTemperature or a non-finite value counts as no temperature.
    const bool known = value != NoTemperature && std::isfinite(value);
    const auto step = [&](AlarmKind kind, State& state, const std::optional<double>& limit) {
        // A kind without a threshold stays idle, with its state emptied.
        if (!limit) {
            state = {};
            return;
        }
        // An unknown value keeps a raised alarm raised, but restarts the delay of one not yet
        // raised.
        if (!known) {
            state.pastSince.reset();
            return;
        }
        const bool past = kind == AlarmKind::High ? value > *limit : value < *limit;
        if (state.raised) {
            // With high 80, a raised alarm clears at 78 or below; 79 keeps it raised, even though
            // it is no longer past the threshold.
            const bool back = kind == AlarmKind::High ? value <= *limit - AlarmHysteresis
                                                      : value >= *limit + AlarmHysteresis;
            if (back) {
                state = {};
                events.push_back({sensor, kind, false, value});
            }
            return;
        }
        if (!past) {
            state.pastSince.reset();
            return;
        }
        // The delay counts from the first reading past the threshold. With delay 10 and readings
        // past it at 100 and 110, the alarm rises at 110; delay 0 raises on the first one.
        if (!state.pastSince) {
            state.pastSince = now;
        }
        if (now - *state.pastSince >= s.limits.delaySeconds) {
            state.raised = true;
            events.push_back({sensor, kind, true, value});
        }
    };
    // High is stepped before Low, so a single reading's high event comes first in the result.
    step(AlarmKind::High, s.high, s.limits.high);
    step(AlarmKind::Low, s.low, s.limits.low);
    return events;
}

bool AlarmWatch::Raised(int sensor, AlarmKind kind) const {
    const auto found = m_sensors.find(sensor);
    if (found == m_sensors.end()) {
        return false;
    }
    return kind == AlarmKind::High ? found->second.high.raised : found->second.low.raised;
}

std::vector<std::string> AlarmArguments(const AlarmEvent& event) {
    return {std::to_string(event.sensor), NumberText(event.value), AlarmKindName(event.kind)};
}

CommandRunner::~CommandRunner() {
    Reap();
}

std::string CommandRunner::Run(int key, const std::string& program,
                               const std::vector<std::string>& args) {
    if (program.empty()) {
        return "no program";
    }
    // Running also forgets the key's child once it has ended, so a finished program frees the key
    // here.
    if (Running(key)) {
        return "the last one started for it still runs";
    }
    // argv[0] is the program itself, then the arguments, ended by a null pointer. The pointers
    // stay valid through the call because program and args outlive it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    // The monitor blocks its stop signals (they come through a descriptor) and ignores some;
    // the child gets neither, nor any descriptor besides stdin, stdout and stderr (an MQTT
    // socket held open by a child would keep the broker from noticing the monitor's end).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Both settings take effect only through the flags set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only in the child: stdin is reopened on /dev/null, and every descriptor from 3 up is closed.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number rather than setting errno.
    if (rc != 0) {
        return std::strerror(rc);
    }
    // Only a started child is recorded, so a failed start leaves the key free.
    m_children[key] = pid;
    return {};
}

bool CommandRunner::Running(int key) {
    const auto found = m_children.find(key);
    if (found == m_children.end()) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(found->second, &status, WNOHANG);
    // ECHILD means nothing can be waited for under this pid, so the entry goes as if ended. A
    // result of 0, the child still running, keeps the key busy.
    if (done == found->second || (done < 0 && errno == ECHILD)) {
        m_children.erase(found);
        return false;
    }
    return true;
}

std::size_t CommandRunner::Reap() {
    // Drops every entry whose child has ended, in a single pass.
    std::erase_if(m_children, [](const auto& child) {
        int status = 0;
        const pid_t done = waitpid(child.second, &status, WNOHANG);
        return done == child.second || (done < 0 && errno == ECHILD);
    });
    return m_children.size();
}
