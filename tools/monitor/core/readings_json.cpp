#include "readings_json.h"

#include "json_text.h"
#include "monitor_engine.h"
#include "reading_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

// Written here rather than built as a JSON value and dumped: an hour of four sensors' history is
// some 1,500 pairs a readout, and building them as values took two and a half times as long.
// Strings still go through the JSON library, so their escaping is its own.

namespace {

std::int64_t Milliseconds(double seconds) {
    return std::llround(seconds * 1000);
}

void AppendInteger(std::string& out, std::int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// As JsonReading writes a reading: null for no temperature and what is not finite, a whole
// number without a fraction, anything else in the shortest form that reads back the same.
void AppendReading(std::string& out, double value) {
    if (value == NoTemperature || !std::isfinite(value)) {
        out += "null";
    } else if (std::trunc(value) == value && std::fabs(value) < 1e5) {
        AppendInteger(out, static_cast<std::int64_t>(value));
    } else {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        out.append(text, end);
    }
}

void AppendString(std::string& out, const std::string& text) {
    out += JsonText(JsonValue(text));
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
    std::string out = "{\"time\":";
    AppendString(out, IsoTime(wall));
    out += ",\"time_ms\":";
    AppendInteger(out, Milliseconds(now));
    out += ",\"span\":";
    AppendReading(out, spanSeconds);
    out += ",\"sensors\":[";
    bool first = true;
    for (const auto& [sensor, row] : engine.sensors()) {
        const SensorRecord& r = row.record;
        out += first ? "{\"sensor\":" : ",{\"sensor\":";
        first = false;
        AppendInteger(out, sensor);
        out += ",\"name\":";
        AppendString(out, SensorName(engine.config().sensorNames, sensor));
        out += ",\"current\":";
        AppendReading(out, r.current);
        out += ",\"lowest\":";
        AppendReading(out, r.lowest);
        out += ",\"highest\":";
        AppendReading(out, r.highest);
        out += ",\"average\":";
        const auto average = r.average();
        AppendReading(out, average ? *average : NoTemperature);
        out += ",\"count\":";
        AppendInteger(out, r.count);
        out += ",\"alarm\":\"";
        out += AlarmState(engine, sensor);
        out += "\",\"history\":[";
        if (const auto found = engine.history().find(sensor); found != engine.history().end()) {
            bool firstPoint = true;
            for (const HistoryPoint& p :
                 found->second.Buckets(now - spanSeconds, now, historyPoints)) {
                out += firstPoint ? "[" : ",[";
                firstPoint = false;
                AppendInteger(out, Milliseconds(p.time));
                out += ',';
                AppendReading(out, p.gap() ? NoTemperature : p.value);
                out += ']';
            }
        }
        out += "]}";
    }
    out += "]}";
    return out;
}
