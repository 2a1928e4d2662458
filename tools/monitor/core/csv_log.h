#pragma once

// The CSV log: one row per sensor whose values changed (time, sensor, current, lowest,
// highest, count, average), appended whole lines at a time with O_APPEND, so that rows from
// one write never interleave with another writer's and a crash leaves whole rows behind. When
// a write would take the file past its size limit, the file is rotated first: name.N-1 becomes
// name.N, ..., the file becomes name.1 (name.<keep> is dropped), and a new file starts with
// the header row.

#include "peer_areas.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

class CsvLog {
public:
    CsvLog(std::string path, std::uint64_t maxBytes, int keep);

    // Appends the rows of these records. Empty on success, else why not (nothing half-written).
    std::string Append(std::chrono::system_clock::time_point when,
                       std::span<const SensorRecord> records);
    const std::string& path() const { return m_path; }

private:
    std::string Rotate();

    std::string m_path;
    std::uint64_t m_maxBytes;
    int m_keep;
};
