#pragma once

// What the publication tests share: the peers' offsets written out apart from the code's
// constants, channel set-up, byte checks on the areas, the fixture with real POSIX areas, and a
// way to run a step in a process of its own.

#include "core/acquisition/channels.h"
#include "core/program_state.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "support/test_area.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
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

// The record of sensor n with type byte, current, lowest and highest as given.
inline void ExpectEntry(const TestArea& mbm, int n, double current, double lowest, double highest) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(mbm.bytes()[Entry(n)], 1);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 16), current);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 24), lowest);
    EXPECT_EQ(mbm.doubleAt(Entry(n) + 32), highest);
}

inline void ExpectCountTotal(const TestArea& mbm, int n, std::int32_t count, std::int64_t total) {
    SCOPED_TRACE("sensor " + std::to_string(n));
    EXPECT_EQ(mbm.int32At(Entry(n) + 40), count);
    EXPECT_EQ(Bytes10(mbm.bytes(), Entry(n) + 48), EncodeExtended(total));
}

inline void ExpectSlots(const TestArea& companion, const std::map<int, double>& written) {
    for (int k = 1; k <= 10; ++k) {
        const auto it = written.find(k);
        EXPECT_EQ(companion.doubleAt(Slot(k)), it == written.end() ? NoValue : it->second)
            << "slot " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// PublishReadings on real areas

class PublicationTest : public testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        InitChannels();
        descriptors = OpenDescriptorCount();
    }
    void TearDown() override {
        companion.reset();
        mbm.reset();
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a handle outlived the publication";
    }

    // Full-size areas as their owners make them, every byte the owner's.
    void MakeAreas(std::size_t companionSize = 80, std::size_t mbmSize = MbmFullSize) {
        companion.emplace(companionName, companionSize, Owner);
        mbm.emplace(mbmName, mbmSize, Owner);
    }
    void Publish() const { Publisher(companionName, mbmName).PublishReadings(); }

    std::string companionName = UniqueAreaName("companion");
    std::string mbmName = UniqueAreaName("mbm");
    std::optional<TestArea> companion;
    std::optional<TestArea> mbm;
    int descriptors = 0;
};

// Runs body in a child process; gives its exit code (128 + signal when it died).
inline int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline constexpr int CannotDropPrivileges = 10;
inline constexpr int PreconditionFailed = 11;
inline constexpr int HandleLeaked = 12;
