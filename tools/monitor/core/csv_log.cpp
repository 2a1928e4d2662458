#include "csv_log.h"

#include "folders.h"
#include "reading_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

CsvLog::CsvLog(std::string path, std::uint64_t maxBytes, int keep)
    : m_path(std::move(path)), m_maxBytes(std::max<std::uint64_t>(maxBytes, 1024)),
      m_keep(std::clamp(keep, 1, 99)) {}

namespace {

std::string WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::strerror(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Whether the file there starts with a line other than the log's header (and so holds rows
// of another form). A missing or empty file, or anything that is not a regular file, does not.
bool HasOtherHeader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const std::string header = std::string(NamedCsvHeader) + '\n';
    std::string start(header.size(), '\0');
    ssize_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        n = pread(fd, start.data(), start.size(), 0);
    }
    close(fd);
    return n > 0 && start.compare(0, static_cast<std::size_t>(n), header, 0,
                                  static_cast<std::size_t>(n)) != 0;
}

} // namespace

std::string CsvLog::Rotate() {
    for (int k = m_keep - 1; k >= 1; --k) {
        const std::string from = m_path + "." + std::to_string(k);
        const std::string to = m_path + "." + std::to_string(k + 1);
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            return std::strerror(errno);
        }
    }
    if (std::rename(m_path.c_str(), (m_path + ".1").c_str()) != 0 && errno != ENOENT) {
        return std::strerror(errno);
    }
    return {};
}

std::string CsvLog::Append(std::chrono::system_clock::time_point when,
                           std::span<const SensorRecord> records, const SensorNames& names) {
    if (records.empty()) {
        return {};
    }
    std::string error = Write(CsvRows(when, records, &names));
    if (error.empty()) {
        m_failure.clear();
        return {};
    }
    m_dropped += records.size();
    if (error == m_failure) {
        return {};
    }
    m_failure = error;
    return error;
}

std::string CsvLog::Write(const std::string& rows) {
    if (!m_headerChecked) {
        if (HasOtherHeader(m_path)) {
            if (std::string error = Rotate(); !error.empty()) {
                return "cannot rotate " + m_path + ": " + error;
            }
        }
        m_headerChecked = true;
    }
    struct stat st {};
    if (stat(m_path.c_str(), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) + rows.size() > m_maxBytes) {
        if (std::string error = Rotate(); !error.empty()) {
            return "cannot rotate " + m_path + ": " + error;
        }
    }
    // Read-write for a look at the last byte. Non-blocking: a FIFO at the log's place must not
    // hold the readout.
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    // The log is its owner's alone, as is every folder made for it.
    int fd = open(m_path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT) {
        if (std::string error = MakeFoldersFor(m_path, 0700); !error.empty()) {
            return error;
        }
        fd = open(m_path.c_str(), flags, 0600);
    }
    if (fd < 0) {
        return "cannot open " + m_path + ": " + std::strerror(errno);
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "cannot write " + m_path + ": not a regular file";
    }
    std::string text;
    char last = '\n';
    if (st.st_size == 0) {
        text.append(NamedCsvHeader).push_back('\n');
    } else if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        text.push_back('\n'); // after a torn row: ours starts on a line of its own
    }
    text.append(rows);
    std::string error = WriteAll(fd, text);
    if (!error.empty()) {
        // Nobody else appends to the log: what lies past the old end is ours, and goes. Should
        // the cut fail, the check of the last byte above keeps the next rows whole.
        if (ftruncate(fd, st.st_size) != 0) {
            error += " (and a part of a row stays)";
        }
    }
    close(fd);
    return error.empty() ? error : "cannot write " + m_path + ": " + error;
}
