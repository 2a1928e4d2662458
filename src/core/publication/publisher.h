#pragma once

#include "platform/shared_area.h"

#include <string>

// Names of the two shared areas that the peers create.
inline constexpr const char* CompanionAreaName = "$Dravent2$";
inline constexpr const char* MbmAreaName = "$M$B$M$5$S$D$";

// Writes the channel table into whichever of the two areas exists, following each name at every
// call. Never creates, resizes or waits for an area; reports nothing. The mappings of the areas
// are kept from one call to the next while one look at each name finds the same object, unchanged
// (see SharedArea), and go with the publisher.
class Publisher {
public:
    explicit Publisher(std::string companionName = CompanionAreaName,
                       std::string mbmName = MbmAreaName);
    void PublishReadings() const;

private:
    std::string m_companionName;
    std::string m_mbmName;
    mutable SharedArea m_companion;
    mutable SharedArea m_mbm;
};
