#include "platform/shared_area.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::intptr_t NoHandle = -1;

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

    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0 ||
        static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) {
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        return;
    }
    m_view = std::span<unsigned char>(static_cast<unsigned char*>(view), size);
}

SharedArea::~SharedArea() {
    if (!m_view.empty()) {
        munmap(m_view.data(), m_view.size());
    }
    if (m_handle != NoHandle) {
        close(static_cast<int>(m_handle));
    }
}
