#pragma once

// The channel table as the publication benchmarks measure it, on every system.

#include "core/acquisition/channels.h"

#include <cstdint>

// Four active channels with readings, the usual state while measuring.
inline void ChannelsWithReadings() {
    ResetAcquisitionState();
    InitChannels();
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.Active = true;
        ch.MBM = static_cast<std::uint8_t>(n);
        ch.Temp = 20.25 + n;
        ch.TMin = 18.5 + n;
        ch.TMax = 24.75 + n;
        ch.Count = 1000 + n;
        ch.Total = 21.3 * ch.Count;
    }
}

// What a completed burst leaves: every channel's values differ from what the areas hold.
inline void NewReadings() {
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.Temp = ch.Temp > 50 ? 20.25 : ch.Temp + 1;
        ch.TMax = ch.TMax + 1;
        ++ch.Count;
        ch.Total += ch.Temp;
    }
}
