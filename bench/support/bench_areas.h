#pragma once

// The two peers' areas as their owners would make them (full size, laid out as theirs), under
// names of this run; removed when the object goes.

#include "peer_areas.h"

#include "core/publication/peer_layout.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

struct PeerAreas {
    std::string companion;
    std::string mbm;

    explicit PeerAreas(const std::string& bench)
        : companion("quelmor-" + bench + "-" + std::to_string(getpid()) + "-companion"),
          mbm("quelmor-" + bench + "-" + std::to_string(getpid()) + "-mbm") {
        Create(m_companion, CompanionAreaSize, LayOutCompanionArea);
        Create(m_mbm, MbmAreaSize, LayOutMbmArea);
    }
    PeerAreas(const PeerAreas&) = delete;
    PeerAreas& operator=(const PeerAreas&) = delete;

private:
    static void Create(OwnedArea& area, std::size_t size,
                       void (*layOut)(std::span<unsigned char>)) {
        if (area.CreateOrFind(size, layOut) != OwnedArea::Outcome::Created) {
            throw std::runtime_error("cannot create area " + area.name() + ": " + area.error());
        }
    }

    OwnedArea m_companion{companion};
    OwnedArea m_mbm{mbm};
};
