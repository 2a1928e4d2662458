#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SharedObject OpenSharedObject(std::string_view name, int access) {
    SharedObject object;
    // POSIX names the object "/name"; a name that does not fit is one that cannot exist.
    if (name.size() > NAME_MAX ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return object;
    }
    char path[NAME_MAX + 2];
    path[0] = '/';
    std::memcpy(path + 1, name.data(), name.size());
    path[name.size() + 1] = '\0';
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and an object under a
    // lease fails with EWOULDBLOCK instead of waiting for the holder. glibc adds O_NOFOLLOW and
    // O_CLOEXEC itself; they are given here all the same, since this must hold whatever the C
    // library does.
    const int fd = shm_open(path, access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        object.error = errno == ENOENT ? 0 : errno;
        return object;
    }
    if (fstat(fd, &object.st) != 0) {
        object.error = errno;
        close(fd);
        return object;
    }
    if (!S_ISREG(object.st.st_mode) || object.st.st_size < 0) {
        object.error = ENODEV;
        close(fd);
        return object;
    }
    object.fd = fd;
    return object;
}
