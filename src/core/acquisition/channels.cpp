/*
 * Shared acquisition state; InitChannels clears temperatures and statistics only, while
 * ResetAcquisitionState restores every field to its defaults.
 */
#include "core/acquisition/channels.h"

ByChannel<TSensorChannel> Channels;
ByChannel<double> SampleSum;
uint8_t SampleCount1 = 0;
uint8_t SampleCount2 = 0;
uint8_t SamplesPerReading = 50;

void InitChannels() {
    for (int n = 1; n <= ChannelCount; ++n) {
        SampleSum[n] = 0;
        TSensorChannel& ch = Channels[n];
        // NoValue means "no temperature yet", so the first converted burst sets TMax and TMin.
        ch.Temp = NoValue;
        ch.TMax = NoValue;
        ch.TMin = NoValue;
        ch.Count = 0;
        ch.Total = 0;
    }
}

void ResetAcquisitionState() {
    Channels = {};
    SampleSum = {};
    SampleCount1 = 0;
    SampleCount2 = 0;
    SamplesPerReading = 50;
}
