#include "alarms.h"

#include "peer_areas.h"
#include "reading_format.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern char** environ;

const char* AlarmKindName(AlarmKind kind) {
    return kind == AlarmKind::High ? "high" : "low";
}

void AlarmWatch::SetLimits(int sensor, const AlarmLimits& limits) {
    Sensor& s = m_sensors[sensor];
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
    const bool known = value != NoTemperature && std::isfinite(value);
    const auto step = [&](AlarmKind kind, State& state, const std::optional<double>& limit) {
        if (!limit) {
            state = {};
            return;
        }
        if (!known) {
            state.pastSince.reset();
            return;
        }
        const bool past = kind == AlarmKind::High ? value > *limit : value < *limit;
        if (state.raised) {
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
        if (!state.pastSince) {
            state.pastSince = now;
        }
        if (now - *state.pastSince >= s.limits.delaySeconds) {
            state.raised = true;
            events.push_back({sensor, kind, true, value});
        }
    };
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

std::string CommandRunner::Run(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) {
        return "no program";
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::strerror(rc);
    }
    m_children.push_back(pid);
    return {};
}

std::size_t CommandRunner::Reap() {
    std::erase_if(m_children, [](pid_t pid) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno == ECHILD);
    });
    return m_children.size();
}
