#pragma once

#include <string>

// Names of the two shared areas that the peers create.
inline constexpr const char* CompanionAreaName = "$Dravent2$";
inline constexpr const char* MbmAreaName = "$M$B$M$5$S$D$";

// Writes the channel table into whichever of the two areas exists, opening, writing and closing
// each afresh at every call. Never creates or maps an area, nor makes one longer than it found
// it at that call; reports nothing.
class Publisher {
public:
    explicit Publisher(std::string companionName = CompanionAreaName,
                       std::string mbmName = MbmAreaName);
    void PublishReadings() const;

private:
    std::string m_companionName;
    std::string m_mbmName;
};
