#include "csv_log.h"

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
                           std::span<const SensorRecord> records) {
    if (records.empty()) {
        return {};
    }
    const std::string rows = CsvRows(when, records);
    struct stat st {};
    if (stat(m_path.c_str(), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) + rows.size() > m_maxBytes) {
        if (std::string error = Rotate(); !error.empty()) {
            return "cannot rotate " + m_path + ": " + error;
        }
    }
    const int fd = open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return "cannot open " + m_path + ": " + std::strerror(errno);
    }
    std::string text;
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        text = std::string(CsvHeader) + "\n";
    }
    text += rows;
    std::string error = WriteAll(fd, text);
    close(fd);
    return error.empty() ? error : "cannot write " + m_path + ": " + error;
}
