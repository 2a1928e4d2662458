#pragma once

#include <string>

// Names of the two shared areas that the peers create.
inline constexpr const char* CompanionAreaName = "$Dravent2$";
inline constexpr const char* MbmAreaName = "$M$B$M$5$S$D$";

// Writes the channel table into whichever of the two areas exists, opening, mapping, writing,
// unmapping and closing each afresh at every call. Never creates an area; reports nothing.
class Publisher {
public:
    explicit Publisher(std::string companionName = CompanionAreaName,
                       std::string mbmName = MbmAreaName);
    void PublishReadings() const;

private:
    std::string m_companionName;
    std::string m_mbmName;
};
