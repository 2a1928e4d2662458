#pragma once

// What both demos run the program in: the two peers' areas and the simulated rooms.

#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "peer_areas.h"
#include "room_simulation.h"

// The peers' areas are made as their owners make them when those are not running; an area that
// exists (its peer runs) or cannot be made is left alone, and only those made here go with the
// world. The rooms have taken their first step, so the first samples already see them; they
// move on as the program reads them.
class DemoWorld {
public:
    DemoWorld() {
        m_companion.CreateOrFind(CompanionAreaSize, LayOutCompanionArea);
        m_mbm.CreateOrFind(MbmAreaSize, LayOutMbmArea);
        m_rooms.step();
    }
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    RoomSimulation& rooms() { return m_rooms; }

private:
    OwnedArea m_companion{CompanionAreaName};
    OwnedArea m_mbm{MbmAreaName};
    RoomSimulation m_rooms;
};
