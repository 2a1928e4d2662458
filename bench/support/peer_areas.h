#pragma once

// The two peers' areas as their owners would make them (full size, zeroed), under names of this
// run; removed when the object goes.

#include "publication/peer_layout.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>

struct PeerAreas {
    std::string companion;
    std::string mbm;

    explicit PeerAreas(const std::string& bench)
        : companion("quelmor-" + bench + "-" + std::to_string(getpid()) + "-companion"),
          mbm("quelmor-" + bench + "-" + std::to_string(getpid()) + "-mbm") {
        Create(companion, CompanionAreaSize);
        Create(mbm, MbmAreaSize);
    }
    ~PeerAreas() {
        shm_unlink(("/" + companion).c_str());
        shm_unlink(("/" + mbm).c_str());
    }
    PeerAreas(const PeerAreas&) = delete;
    PeerAreas& operator=(const PeerAreas&) = delete;

private:
    static void Create(const std::string& name, std::size_t size) {
        const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            throw std::runtime_error("cannot create area " + name);
        }
        close(fd);
    }
};
