#pragma once

#include <array>
#include <cassert>
#include <cstdint>

// The four thermistor channels. Channel 1 and 2 are the X and Y axes of the first joystick,
// channels 3 and 4 those of the second. Everything is addressed by channel number 1 to 4.

inline constexpr int ChannelCount = 4;

// A channel without a temperature. Every test against it is an exact comparison.
inline constexpr double NoValue = -255.0;

struct TSensorChannel {
    double Raw = 0;    // average axis position of the last completed burst
    double Temp = 0;   // degrees Celsius from the last completed burst, or NoValue
    double TMax = 0;   // highest temperature since start, or NoValue
    double TMin = 0;   // lowest temperature since start, or NoValue
    double A = 0;      // Steinhart-Hart constant term
    double B = 0;      // factor of ln R
    double C = 0;      // factor of (ln R)^3
    double Total = 0;  // sum of all temperatures since start
    int32_t Count = 0; // number of temperatures since start
    bool Active = false;
    uint8_t MBM = 0; // sensor number under which the channel is published
};

// A table of four entries indexed by channel number 1 to 4.
template <class T> struct ByChannel {
    std::array<T, ChannelCount> items{};

    T& operator[](int channel) {
        assert(channel >= 1 && channel <= ChannelCount);
        return items[static_cast<std::size_t>(channel - 1)];
    }
    const T& operator[](int channel) const {
        assert(channel >= 1 && channel <= ChannelCount);
        return items[static_cast<std::size_t>(channel - 1)];
    }
};

extern ByChannel<TSensorChannel> Channels;

// Sums of the running burst, one per channel; positions are added exactly.
extern ByChannel<double> SampleSum;
// Samples taken so far in the running burst of the first (channels 1, 2) and second joystick.
extern uint8_t SampleCount1;
extern uint8_t SampleCount2;
// Burst length.
extern uint8_t SamplesPerReading;

// Start values given when the main window is created: burst sums, temperatures and statistics.
// Raw, the coefficients, the switches, the sensor numbers and the burst counters are left alone.
void InitChannels();

// Everything back to the zeroed state of a fresh process (for tests and tools).
void ResetAcquisitionState();
