#pragma once

// Text forms of what the two areas hold, for scripts, logs and scrapers.

#include "peer_areas.h"

#include <chrono>
#include <span>
#include <string>
#include <vector>

// Shortest text that reads back as the same value.
std::string NumberText(double value);
// A temperature, or "" when it is the no-temperature mark or not finite.
std::string TemperatureText(double value);
// UTC, to the second: 2026-12-17T06:51:19Z.
std::string IsoTime(std::chrono::system_clock::time_point when);

// Prometheus text exposition: current, lowest and highest temperature per sensor as gauges
// (left out while a sensor has none) and the sensor's count as a counter of readings, then the
// companion's slots that hold a temperature.
std::string PrometheusText(std::span<const SensorRecord> records,
                           std::span<const double> companion);

// One CSV row per record: time,sensor,current,lowest,highest,count,average, no temperature as
// an empty field. The header goes without the line end.
inline constexpr const char* CsvHeader = "time,sensor,current,lowest,highest,count,average";
std::string CsvRows(std::chrono::system_clock::time_point when,
                    std::span<const SensorRecord> records);

// One JSON object on one line: time, sensors (with null for no temperature), companion slots.
std::string JsonLine(std::chrono::system_clock::time_point when,
                     std::span<const SensorRecord> records, std::span<const double> companion);
