#pragma once

// The CSV log: one row per sensor whose values changed (time, sensor, current, lowest,
// highest, count, average, the sensor's name), appended whole lines at a time with O_APPEND, so
// that rows from one write never interleave with another writer's. When a write would take the file
// past its size limit, the file is rotated first: name.N-1 becomes name.N, ..., the file becomes
// name.1 (name.<keep> is dropped), and a new file starts with the header row. A file found
// with another header (a log of an older form) is rotated the same way before the first write,
// so that every file holds rows of one form only.
//
// Rows are whole or not there: a write that fails or stops short (a full disk, a file size
// limit) is undone by cutting the file back to where the write began, and those rows count as
// dropped. Should even that fail, or a crash have left a torn row, the next write starts on a
// line of its own.

#include "peer_areas.h"
#include "reading_format.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

class CsvLog {
public:
    CsvLog(std::string path, std::uint64_t maxBytes, int keep);

    // Appends the rows of these records, each with its sensor's name. Says what went wrong only
    // when the log starts failing or fails for another reason than before (each failure said once);
    // empty otherwise.
    std::string Append(std::chrono::system_clock::time_point when,
                       std::span<const SensorRecord> records, const SensorNames& names = {});
    const std::string& path() const { return m_path; }
    // Why the last append failed; empty while rows get written.
    const std::string& failure() const { return m_failure; }
    // Rows that could not be written since the log was opened.
    std::uint64_t dropped() const { return m_dropped; }

private:
    std::string Rotate();
    std::string Write(const std::string& rows);

    std::string m_path;
    std::uint64_t m_maxBytes;
    int m_keep;
    std::string m_failure;
    std::uint64_t m_dropped = 0;
    bool m_headerChecked = false;
};
