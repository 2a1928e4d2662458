#pragma once

// Looking up a POSIX shared memory object ("/" and the name) that someone else made, the one way
// both the publisher and the readers of the peers' areas do it: never creating it, never
// following a link planted under the name, never waiting. What stands under the name may be
// anything its owner (or anyone else with the right to that directory) put there: a FIFO, whose
// open would wait for a writer; a directory; a device; or a plain object that another process
// holds a lease on, whose open would wait for the lease to be given up. All of these are "no
// area" to us.

#include <sys/stat.h>

#include <string_view>

struct SharedObject {
    int fd = -1;       // ours to close; -1 when there is no usable object
    struct stat st {}; // the object's status, when fd >= 0
    // Why there is none: 0 when the name simply is not there (or cannot be a name), else an
    // errno value; ENODEV for something under the name that is not a plain object.
    int error = 0;
};

// Opens the object of that name with `access` (O_RDONLY or O_RDWR), non-blocking, without
// following links and closed on exec, and accepts it only when it is a plain object (a regular
// file in the shared memory file system).
SharedObject OpenSharedObject(std::string_view name, int access);
