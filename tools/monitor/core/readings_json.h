#pragma once

// The readings as the web page (and any script) gets them at /api/readings: every sensor the
// monitor has seen, with its name, current, lowest, highest and average temperature, count,
// alarm state, and its history over the last span. docs/monitor.md describes every field.

#include <chrono>
#include <cstddef>
#include <string>

class MonitorEngine;

// How much history goes with each sensor: the last hour, merged into 10-second points.
inline constexpr double ReadingsSpanSeconds = 3600;
inline constexpr std::size_t ReadingsHistoryPoints = 360;

// One JSON document on one line, ASCII only (names as \u escapes where they need them).
std::string ReadingsJson(const MonitorEngine& engine, std::chrono::system_clock::time_point wall,
                         double spanSeconds = ReadingsSpanSeconds,
                         std::size_t historyPoints = ReadingsHistoryPoints);
