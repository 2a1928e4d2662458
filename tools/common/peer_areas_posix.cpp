// The areas as POSIX shared memory objects ("/" and the name), as the owners make them on Linux.
#include "peer_areas.h"

#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

OwnedArea::OwnedArea(std::string name) : m_name(std::move(name)) {}

OwnedArea::~OwnedArea() {
    Remove();
}

OwnedArea::Outcome OwnedArea::CreateOrFind(std::size_t size,
                                           void (*layOut)(std::span<unsigned char>)) {
    Remove();
    const std::string object = "/" + m_name;
    // This user's only: the publisher and the readers run as the same user.
    m_fd = shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (m_fd < 0) {
        if (errno == EEXIST) {
            return Outcome::Found; // someone else's: read it, leave it
        }
        m_error = std::string("cannot create: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    m_created = true;
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        m_error = std::string("cannot size: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        m_error = std::string("cannot map: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    layOut(std::span(static_cast<unsigned char*>(view), size));
    munmap(view, size);
    return Outcome::Created;
}

void OwnedArea::Remove() {
    if (m_fd < 0) {
        return;
    }
    if (m_created) {
        // Only if the name still stands for the area we made: someone may have removed ours and
        // made their own since.
        const std::string object = "/" + m_name;
        const SharedObject named = OpenSharedObject(m_name, O_RDONLY);
        if (named.fd >= 0) {
            struct stat ours {};
            if (fstat(m_fd, &ours) == 0 && ours.st_dev == named.st.st_dev &&
                ours.st_ino == named.st.st_ino) {
                shm_unlink(object.c_str());
            }
            close(named.fd);
        }
    }
    close(m_fd);
    m_fd = -1;
    m_created = false;
}

std::optional<std::vector<unsigned char>> ReadArea(const std::string& name, std::string* error) {
    // Never waits: a FIFO or a device under the name, or an area that someone holds a lease on,
    // is no area for this readout.
    const SharedObject object = OpenSharedObject(name, O_RDONLY);
    if (object.fd < 0) {
        if (error != nullptr) {
            *error = object.error == 0        ? ""
                     : object.error == ENODEV ? "not a shared memory object"
                                              : std::strerror(object.error);
        }
        return std::nullopt;
    }
    // A bigger area is read as far as the limit: nothing of ours lies beyond.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(
        std::min<std::uintmax_t>(static_cast<std::uintmax_t>(object.st.st_size), AreaReadLimit)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            pread(object.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // shrunk meanwhile: keep what was there
        }
        got += static_cast<std::size_t>(n);
    }
    close(object.fd);
    bytes.resize(got);
    return bytes;
}
