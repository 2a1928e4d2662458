/*
 * Opens empty lock files in a per-user folder and holds exclusive flock locks on them for the
 * object's life: one lock per kind and the active lock. Each held descriptor is closed by the
 * destructor, which releases its lock. RuntimeFolder picks the folder the lock files go in.
 */
#include "instance_lock.h"

#include "folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

InstanceLock::InstanceLock(std::string folder) : m_folder(std::move(folder)) {}

InstanceLock::~InstanceLock() {
    for (const int fd : {m_kind, m_active}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

int InstanceLock::Open(const std::string& name) {
    // Without this check the lock would be made in the root folder, as "/" + name.
    if (m_folder.empty()) {
        m_error = "no folder for the locks (neither XDG_RUNTIME_DIR nor HOME is set)";
        return -1;
    }
    const std::string path = m_folder + "/" + name;
    // Never through a link planted under the name; the file holds nothing, only its lock counts.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = "cannot open the lock " + path + ": " + std::strerror(errno);
    }
    return fd;
}

bool InstanceLock::TakeKind(const std::string& kind) {
    const int fd = Open("quelmor-monitor-" + kind + ".lock");
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An empty error marks the ordinary case of another monitor of this kind holding the lock,
        // so the caller can tell it apart from a failure.
        m_error = errno == EWOULDBLOCK ? "" : std::string("cannot lock: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    m_kind = fd;
    return true;
}

bool InstanceLock::TakeActive() {
    // A second descriptor of the same file would conflict with this monitor's own flock, so a held
    // lock is reported rather than taken again.
    if (m_active >= 0) {
        return true;
    }
    const int fd = Open("quelmor-monitor.lock");
    if (fd < 0) {
        return false;
    }
    // A lock held elsewhere is not an error here; error() changes only when Open fails.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_active = fd;
    return true;
}

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken; a relative or empty value falls through to the cache
    // folders.
    if (runtime != nullptr && runtime[0] == '/') {
        return runtime;
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Never a folder that every user may write into: someone else could hold our lock there.
    if (cache != nullptr && cache[0] == '/') {
        const std::string folder = std::string(cache) + "/quelmor";
        (void)MakeFoldersFor(folder + "/lock", 0700);
        return folder;
    }
    if (home != nullptr && home[0] == '/') {
        const std::string folder = std::string(home) + "/.cache/quelmor";
        (void)MakeFoldersFor(folder + "/lock", 0700);
        return folder;
    }
    // An empty folder makes every later Open fail with its own message.
    return {};
}
