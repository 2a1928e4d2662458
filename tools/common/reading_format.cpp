/*
 * Turns sensor records and companion slot values into text for people, Prometheus scrapers, CSV
 * files and JSON lines. The small formatters (SensorName, NumberText, TemperatureText, IsoTime)
 * feed the three output builders. Each builder treats the no-temperature mark and non-finite
 * values as absent: it leaves out the Prometheus sample, writes an empty CSV field or writes a
 * JSON null. No state is kept between calls.
 */
#include "reading_format.h"

#include "core/acquisition/conversion.h"
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <ctime>

// An entry that is present but empty also falls back to "Sensor N", so a name cleared to "" shows
// the same as a missing one.
std::string SensorName(const SensorNames& names, int sensor) {
    const auto named = names.find(sensor);
    return named != names.end() && !named->second.empty() ? named->second
                                                          : "Sensor " + std::to_string(sensor);
}

std::string NumberText(double value) {
    char text[64];
    // to_chars with no format gives the shortest text that reads back as the same double, and 64
    // chars is well above the length of that text.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string TemperatureText(double value) {
    // The empty result is the signal callers test for: PrometheusText drops the sample and CsvRows
    // leaves the field blank.
    if (value == NoTemperature || !std::isfinite(value)) {
        return {};
    }
    return NumberText(value);
}

std::string ReadableNumber(double value) {
    // A whole value gets zero decimals and any other gets one: 22.0 gives "22", and 65/3 gives
    // "21.7".
    return FormatFixed(value, std::trunc(value) == value ? 0 : 1, '.');
}

std::string ReadableTemperature(double value) {
    if (value == NoTemperature || !std::isfinite(value)) {
        return {};
    }
    return ReadableNumber(value);
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    // "YYYY-MM-DDTHH:MM:SSZ" is 20 chars plus the terminator, which fits in 32 for four-digit
    // years.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

// Writes the HELP and TYPE lines that come once before a metric's samples.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// For example, sensor 3 named "Hall" with value "21" gives
// quelmor_temperature_celsius{sensor="3",name="Hall"} 21; without names only the sensor label is
// written.
void Sample(std::string& out, const char* name, const char* label, int number,
            const std::string& value, const SensorNames* names = nullptr) {
    out += name;
    out += '{';
    out += label;
    out += "=\"";
    out += std::to_string(number);
    if (names != nullptr) {
        out += "\",name=\"";
        out += PrometheusLabelValue(SensorName(*names, number));
    }
    out += "\"} ";
    out += value;
    out += '\n';
}

} // namespace

// Only backslash, double quote and line feed are escaped, so UTF-8 bytes of sensor names pass
// through unchanged.
std::string PrometheusLabelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string PrometheusText(std::span<const SensorRecord> records, std::span<const double> companion,
                           const SensorNames* names) {
    std::string out;
    // A pointer-to-member lets the three temperature families share one loop: r.*g.field picks
    // current, lowest or highest.
    struct Gauge {
        const char* name;
        const char* help;
        double SensorRecord::*field;
    };
    static constexpr Gauge gauges[] = {
        {"quelmor_temperature_celsius", "Current temperature of the sensor in whole degrees.",
         &SensorRecord::current},
        {"quelmor_temperature_lowest_celsius",
         "Lowest temperature of the sensor since Quelmor started.", &SensorRecord::lowest},
        {"quelmor_temperature_highest_celsius",
         "Highest temperature of the sensor since Quelmor started.", &SensorRecord::highest},
    };
    // Each family's HELP and TYPE lines are followed by all of its samples, so a metric's samples
    // stay together.
    for (const Gauge& g : gauges) {
        Family(out, g.name, "gauge", g.help);
        for (const SensorRecord& r : records) {
            const std::string value = TemperatureText(r.*g.field);
            if (!value.empty()) {
                Sample(out, g.name, "sensor", r.sensor, value, names);
            }
        }
    }
    Family(out, "quelmor_readings_total", "counter",
           "Temperatures computed for the sensor since Quelmor started.");
    for (const SensorRecord& r : records) {
        // Unlike the gauges, the counter is written for every record, even one with no temperature
        // yet; a negative count is written as 0.
        Sample(out, "quelmor_readings_total", "sensor", r.sensor,
               std::to_string(r.count < 0 ? 0 : r.count), names);
    }
    Family(out, "quelmor_companion_temperature_celsius", "gauge",
           "Temperature in the companion program's slot, whole degrees.");
    // Slots are numbered from 1, so companion[0] is slot "1". No names are passed here, so slot
    // samples carry only the slot label.
    for (std::size_t k = 0; k < companion.size(); ++k) {
        const std::string value = TemperatureText(companion[k]);
        if (!value.empty()) {
            Sample(out, "quelmor_companion_temperature_celsius", "slot", static_cast<int>(k + 1),
                   value);
        }
    }
    return out;
}

std::string CsvField(std::string_view text) {
    // Only fields with a comma, quote, CR or LF get quoted; for example, He said "hi" becomes "He
    // said ""hi""".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string CsvRows(std::chrono::system_clock::time_point when,
                    std::span<const SensorRecord> records, const SensorNames* names) {
    const std::string time = IsoTime(when);
    std::string out;
    for (const SensorRecord& r : records) {
        const auto average = r.average();
        // Every record gets a row, and a missing temperature or average leaves an empty field, so
        // each row has seven columns, or eight with names.
        out += time + ',' + std::to_string(r.sensor) + ',' + TemperatureText(r.current) + ',' +
               TemperatureText(r.lowest) + ',' + TemperatureText(r.highest) + ',' +
               std::to_string(r.count) + ',' + (average ? TemperatureText(*average) : "");
        if (names != nullptr) {
            out += ',' + CsvField(SensorName(*names, r.sensor));
        }
        out += '\n';
    }
    return out;
}

JsonValue JsonReading(double value) {
    if (value == NoTemperature || !std::isfinite(value)) {
        return nullptr;
    }
    // Whole degrees (the temperatures always are) as integers; below 1e5 their shortest text
    // is the plain number, as NumberText writes it.
    if (std::trunc(value) == value && std::fabs(value) < 1e5) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

std::string JsonText(const JsonValue& value) {
    // An indent of -1 keeps the output on one line, true escapes non-ASCII characters, and replace
    // substitutes invalid UTF-8 instead of throwing.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string JsonLine(std::chrono::system_clock::time_point when,
                     std::span<const SensorRecord> records, std::span<const double> companion) {
    JsonValue sensors = JsonValue::array();
    for (const SensorRecord& r : records) {
        const auto average = r.average();
        sensors.push_back({{"sensor", r.sensor},
                           {"current", JsonReading(r.current)},
                           {"lowest", JsonReading(r.lowest)},
                           {"highest", JsonReading(r.highest)},
                           {"count", r.count},
                           {"average", average ? JsonReading(*average) : nullptr}});
    }
    JsonValue slots = JsonValue::array();
    for (const double slot : companion) {
        slots.push_back(JsonReading(slot));
    }
    const JsonValue line = {{"time", IsoTime(when)}, {"sensors", sensors}, {"companion", slots}};
    // The trailing line feed makes each call one line of a JSON-lines stream.
    return JsonText(line) + '\n';
}
