#pragma once

// What the POSIX publication tests share besides the peers' bytes (peer_bytes.h): checks of
// the records in real areas, the fixture with real POSIX areas, and a way to run a step in a
// process of its own.

#include "core/acquisition/channels.h"
#include "core/program_state.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "support/peer_bytes.h"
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
