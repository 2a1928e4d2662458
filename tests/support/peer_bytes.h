#pragma once

// The peers' bytes as the publication tests see them, on every system: the offsets written out
// apart from the code's constants, the channel set-up, and checks of which bytes changed.

#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the tests read the peers' little-endian fields in host order");

// Offsets as the peers document them, written out here apart from the code's constants.
constexpr std::size_t Entry(int n) {
    return 8 + 80 * static_cast<std::size_t>(n);
}
constexpr std::size_t Slot(int k) {
    return 8 * static_cast<std::size_t>(k - 1);
}
inline constexpr std::size_t MbmFullSize = 8488;

// What the owners' bytes hold before we publish: a value no field of ours ever has.
inline constexpr unsigned char Owner = 0xA5;

using Bytes = std::vector<unsigned char>;

inline std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

inline void SetChannel(int n, std::uint8_t sensor, double temp, double tmin, double tmax,
                       std::int32_t count, double total) {
    TSensorChannel& ch = Channels[n];
    ch.Active = true;
    ch.MBM = sensor;
    ch.Temp = temp;
    ch.TMin = tmin;
    ch.TMax = tmax;
    ch.Count = count;
    ch.Total = total;
}

// The bytes of sensor n's record that a publication may write.
inline void MayWriteEntry(std::vector<bool>& may, int n, bool countAndTotal) {
    const std::size_t e = Entry(n);
    may[e] = true;
    std::fill(may.begin() + e + 16, may.begin() + e + 40, true);
    if (countAndTotal) {
        std::fill(may.begin() + e + 40, may.begin() + e + 44, true);
        std::fill(may.begin() + e + 48, may.begin() + e + 58, true);
    }
}

// Every byte that the publication had no business writing still holds what it held before.
inline testing::AssertionResult OnlyAllowedChanged(std::span<const unsigned char> now,
                                                   const Bytes& before,
                                                   const std::vector<bool>& may) {
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!may[i] && now[i] != before[i]) {
            return testing::AssertionFailure()
                   << "byte " << i << " changed from " << int(before[i]) << " to " << int(now[i]);
        }
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult AllAre(std::span<const unsigned char> bytes, unsigned char value) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != value) {
            return testing::AssertionFailure() << "byte " << i << " is " << int(bytes[i]);
        }
    }
    return testing::AssertionSuccess();
}

inline Extended Bytes10(std::span<const unsigned char> area, std::size_t at) {
    Extended out{};
    std::copy_n(area.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
    return out;
}
