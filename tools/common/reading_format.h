#pragma once

// Text forms of what the two areas hold, for scripts, logs and scrapers.

#include "peer_areas.h"

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The names users give their sensors, by sensor number, in UTF-8.
using SensorNames = std::map<int, std::string>;
// The sensor's name, or "Sensor N" when it has none.
std::string SensorName(const SensorNames& names, int sensor);

// Shortest text that reads back as the same value.
std::string NumberText(double value);
// A temperature, or "" when it is the no-temperature mark or not finite.
std::string TemperatureText(double value);

// A number for people, to the precision it has: a whole number as it is ("22", "-255"), any
// other one to a tenth of a degree as Quelmor's own window shows temperatures, halves away from
// zero ("21.7" for 65/3, "21.3" for 21.25). Always with a point.
std::string ReadableNumber(double value);
// A temperature for people, or "" when it is the no-temperature mark or not finite.
std::string ReadableTemperature(double value);

// UTC, to the second: 2026-12-17T06:51:19Z.
std::string IsoTime(std::chrono::system_clock::time_point when);

// Prometheus text exposition: current, lowest and highest temperature per sensor as gauges
// (left out while a sensor has none) and the sensor's count as a counter of readings, then the
// companion's slots that hold a temperature. With names, every sensor series also carries a
// name label (SensorName's).
std::string PrometheusText(std::span<const SensorRecord> records, std::span<const double> companion,
                           const SensorNames* names = nullptr);
// A label value as it stands between the quotes: backslash, double quote and line feed escaped.
std::string PrometheusLabelValue(std::string_view text);

// One CSV row per record: time,sensor,current,lowest,highest,count,average, no temperature as
// an empty field; with names, the sensor's name (SensorName's) follows as an eighth field.
// The headers go without the line end.
inline constexpr const char* CsvHeader = "time,sensor,current,lowest,highest,count,average";
inline constexpr const char* NamedCsvHeader =
    "time,sensor,current,lowest,highest,count,average,name";
std::string CsvRows(std::chrono::system_clock::time_point when,
                    std::span<const SensorRecord> records, const SensorNames* names = nullptr);
// A CSV field: as it is, or in double quotes with its quotes doubled when it holds a comma, a
// quote or a line end.
std::string CsvField(std::string_view text);

// One JSON object on one line: time, sensors (with null for no temperature), companion slots.
std::string JsonLine(std::chrono::system_clock::time_point when,
                     std::span<const SensorRecord> records, std::span<const double> companion);
