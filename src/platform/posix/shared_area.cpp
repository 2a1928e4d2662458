#include "platform/shared_area.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// POSIX names the area "/name"; a name that does not fit is an area that cannot exist.
bool ObjectName(std::string_view name, char (&out)[NAME_MAX + 2]) {
    if (name.size() > NAME_MAX || name.find_first_of(std::string_view("/\0", 2)) != name.npos) {
        return false;
    }
    out[0] = '/';
    std::memcpy(out + 1, name.data(), name.size());
    out[name.size() + 1] = '\0';
    return true;
}

} // namespace

SharedArea::SharedArea(std::string_view name) {
    char objectName[NAME_MAX + 2];
    if (!ObjectName(name, objectName)) {
        return;
    }
    // Read-write and never O_CREAT: only the owner makes the area. glibc adds O_NOFOLLOW and
    // O_CLOEXEC, so a link planted under the name is not followed.
    const int fd = shm_open(objectName, O_RDWR, 0);
    if (fd < 0) {
        return;
    }
    m_handle = fd;

    // Anything but a plain object (a FIFO planted under the name, say) takes no writes.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) {
        return;
    }
    m_size = static_cast<std::size_t>(st.st_size);
}

SharedArea::~SharedArea() {
    if (m_handle != NoHandle) {
        close(static_cast<int>(m_handle));
    }
}

bool SharedArea::write(std::size_t offset, std::span<const unsigned char> bytes) {
    if (m_handle == NoHandle || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    const int fd = static_cast<int>(m_handle);
    const unsigned char* from = bytes.data();
    std::size_t left = bytes.size();
    // m_size came from an off_t, so every position up to it is one too.
    auto at = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t written = pwrite(fd, from, left, at);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false; // no progress: give up rather than spin
        }
        const auto done = static_cast<std::size_t>(written);
        from += done;
        left -= done;
        at += static_cast<off_t>(done);
    }
    return true;
}

bool SharedArea::read(std::size_t offset, std::span<unsigned char> bytes) const {
    if (m_handle == NoHandle || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    const int fd = static_cast<int>(m_handle);
    unsigned char* to = bytes.data();
    std::size_t left = bytes.size();
    auto at = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t got = pread(fd, to, left, at);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false; // the area ends earlier than it did when opened
        }
        const auto done = static_cast<std::size_t>(got);
        to += done;
        left -= done;
        at += static_cast<off_t>(done);
    }
    return true;
}
