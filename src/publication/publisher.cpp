#include "publication/publisher.h"

#include "acquisition/channels.h"
#include "platform/shared_area.h"
#include "publication/peer_layout.h"

#include <utility>

Publisher::Publisher(std::string companionName, std::string mbmName)
    : m_companionName(std::move(companionName)), m_mbmName(std::move(mbmName)) {}

void Publisher::PublishReadings() const {
    // Each area is opened, mapped, written, unmapped and closed on its own, so one that is
    // missing or cannot be mapped does not keep the other from being written.
    if (const SharedArea companion(m_companionName); companion.mapped()) {
        WriteCompanionSlots(companion.view(), Channels);
    }
    if (const SharedArea mbm(m_mbmName); mbm.mapped()) {
        WriteMbmEntries(mbm.view(), Channels);
    }
}
