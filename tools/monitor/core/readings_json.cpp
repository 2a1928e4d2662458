#include "readings_json.h"

#include "json_text.h"
#include "monitor_engine.h"
#include "reading_format.h"

#include <cmath>
#include <cstdint>

namespace {

std::int64_t Milliseconds(double seconds) {
    return std::llround(seconds * 1000);
}

// "off" without a threshold, else "high" or "low" while that alarm is raised, else "normal".
const char* AlarmState(const MonitorEngine& engine, int sensor) {
    const auto limits = engine.config().alarms.find(sensor);
    if (limits == engine.config().alarms.end() || (!limits->second.high && !limits->second.low)) {
        return "off";
    }
    for (const AlarmKind kind : {AlarmKind::High, AlarmKind::Low}) {
        if (engine.alarmWatch().Raised(sensor, kind)) {
            return AlarmKindName(kind);
        }
    }
    return "normal";
}

} // namespace

std::string ReadingsJson(const MonitorEngine& engine, std::chrono::system_clock::time_point wall,
                         double spanSeconds, std::size_t historyPoints) {
    const double now = std::chrono::duration<double>(wall.time_since_epoch()).count();
    JsonValue sensors = JsonValue::array();
    for (const auto& [sensor, row] : engine.sensors()) {
        const SensorRecord& r = row.record;
        const auto average = r.average();
        JsonValue history = JsonValue::array();
        if (const auto found = engine.history().find(sensor); found != engine.history().end()) {
            for (const HistoryPoint& p :
                 found->second.Buckets(now - spanSeconds, now, historyPoints)) {
                history.push_back(
                    {Milliseconds(p.time), p.gap() ? JsonValue(nullptr) : JsonReading(p.value)});
            }
        }
        sensors.push_back({{"sensor", sensor},
                           {"name", SensorName(engine.config().sensorNames, sensor)},
                           {"current", JsonReading(r.current)},
                           {"lowest", JsonReading(r.lowest)},
                           {"highest", JsonReading(r.highest)},
                           {"average", average ? JsonReading(*average) : nullptr},
                           {"count", r.count},
                           {"alarm", AlarmState(engine, sensor)},
                           {"history", std::move(history)}});
    }
    const JsonValue document = {{"time", IsoTime(wall)},
                                {"time_ms", Milliseconds(now)},
                                {"span", JsonReading(spanSeconds)},
                                {"sensors", std::move(sensors)}};
    return JsonText(document);
}
