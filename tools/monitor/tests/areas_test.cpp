// The monitor's readout when something other than an area stands under one of the names: a
// FIFO or a leased area (an open of either would wait, and hold the window with it), a
// directory, or a link to an area (never followed). That name reads as no area, at once and
// at every readout, while the other area goes on being read.

#include "core/publication/own_area.h"
#include "monitor_engine.h"
#include "monitor_support.h"
#include "peer_areas.h"
#include "reading_format.h"
#include "support/area_blockers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

enum class Kind { Fifo, Lease, Directory, Link };

struct Planted {
    std::unique_ptr<AreaBlocker> blocker; // FIFO and lease
    std::string path;                     // directory and link
    std::unique_ptr<TestArea> target;     // what the link points to
    std::string why;                      // why it could not be planted

    ~Planted() {
        if (!path.empty()) {
            std::filesystem::remove(path);
        }
    }
};

std::unique_ptr<Planted> Plant(Kind kind, const std::string& name) {
    auto planted = std::make_unique<Planted>();
    switch (kind) {
    case Kind::Fifo:
    case Kind::Lease:
        planted->blocker = std::make_unique<AreaBlocker>(
            kind == Kind::Fifo ? AreaBlocker::Kind::Fifo : AreaBlocker::Kind::Lease, name,
            MbmAreaSize);
        planted->why = planted->blocker->why();
        break;
    case Kind::Directory:
        planted->path = "/dev/shm/" + name;
        if (mkdir(planted->path.c_str(), 0700) != 0) {
            planted->why = "mkdir failed";
        }
        break;
    case Kind::Link:
        // A link to a real area with a sensor in it: followed, it would show that sensor.
        planted->target = std::make_unique<TestArea>(name + "-target", MbmAreaSize, 0);
        PutRecord(planted->target->bytes(), 9, 40, 40, 40, 1);
        planted->path = "/dev/shm/" + name;
        if (symlink(planted->target->name().c_str(), planted->path.c_str()) != 0) {
            planted->why = "symlink failed";
        }
        break;
    }
    return planted;
}

class AreasTest : public ::testing::TestWithParam<Kind> {
protected:
    // A read that waits would hang the test: it ends it instead (SIGALRM), as a failure.
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }

    std::string tag = std::to_string(getpid());
};

TEST_P(AreasTest, WhatIsNotAnAreaReadsAsNoneAndTheOtherAreaIsStillRead) {
    const Kind kind = GetParam();
    int round = 0;
    for (const bool badMbm : {true, false}) {
        SCOPED_TRACE(badMbm ? "under the monitor's name" : "under the companion's name");
        const std::string id =
            tag + "-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(++round);
        MonitorConfig config;
        config.mbmName = "quelmor-montest-" + id + "-mbm";
        config.companionName = "quelmor-montest-" + id + "-comp";
        const std::string& bad = badMbm ? config.mbmName : config.companionName;
        const auto planted = Plant(kind, bad);
        if (!planted->why.empty()) {
            if (kind == Kind::Lease) {
                GTEST_SKIP() << planted->why;
            }
            FAIL() << planted->why;
        }
        std::optional<TestArea> good;
        if (badMbm) {
            good.emplace(config.companionName, CompanionAreaSize, 0);
        } else {
            good.emplace(config.mbmName, MbmAreaSize, 0);
        }

        std::string error;
        EXPECT_FALSE(ReadArea(bad, &error));
        EXPECT_NE(error, "") << "said why";

        MonitorEngine engine(config);
        for (int readout = 1; readout <= 2; ++readout) {
            SCOPED_TRACE("readout " + std::to_string(readout));
            // The good area changes between the readouts, and each one shows it.
            if (badMbm) {
                good->setDouble(CompanionSlotOffset(2), 20.0 + readout);
            } else {
                PutRecord(good->bytes(), 5, 20.0 + readout, 20, 22, readout);
            }
            const MonitorEngine::Tick tick = engine.Read(readout, std::chrono::system_clock::now());
            EXPECT_EQ(tick.mbmPresent, !badMbm);
            EXPECT_EQ(tick.companionPresent, badMbm);
            if (badMbm) {
                ASSERT_GE(engine.companion().size(), 2u);
                EXPECT_EQ(engine.companion()[1], 20.0 + readout);
                EXPECT_TRUE(engine.sensors().empty()) << "nothing through the link";
            } else {
                EXPECT_TRUE(engine.companion().empty());
                ASSERT_EQ(engine.sensors().count(5), 1u);
                EXPECT_EQ(engine.sensors().at(5).record.current, 20.0 + readout);
                EXPECT_EQ(engine.sensors().size(), 1u);
            }
        }
    }
}

std::string KindName(const ::testing::TestParamInfo<Kind>& kind) {
    constexpr const char* names[] = {"Fifo", "Lease", "Directory", "Link"};
    return names[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, AreasTest,
                         ::testing::Values(Kind::Fifo, Kind::Lease, Kind::Directory, Kind::Link),
                         KindName);

// Quelmor's own readings area, while its publisher runs, is read in place of the monitor area:
// tenths (and more) reach the table, the log and the exports, and the readout says where they
// came from. A sensor that the area no longer holds is gone; once the publisher has ended
// (however), the monitor area is read again.
TEST(OwnAreaReadoutTest, TenthsComeFromQuelmorsAreaWhileItsPublisherLives) {
    TempDir dir;
    MonitorConfig config;
    const std::string tag = std::to_string(getpid());
    config.ownName = "quelmor-montest-" + tag + "-readings";
    config.mbmName = "quelmor-montest-" + tag + "-own-mbm";
    config.companionName = "quelmor-montest-" + tag + "-own-comp";
    config.csvEnabled = true;
    config.csvPath = dir.file("log.csv");
    TestArea mbm(config.mbmName, MbmAreaSize, 0);
    PutRecord(mbm.bytes(), 3, 22, 21, 23, 4);
    MonitorEngine engine(config);
    const auto wall = std::chrono::system_clock::now();

    MonitorEngine::Tick tick = engine.Read(1, wall);
    EXPECT_EQ(tick.source, ReadingSource::Peers);
    EXPECT_EQ(engine.sensors().at(3).record.current, 22);

    ByChannel<TSensorChannel> channels;
    channels[2].Active = true;
    channels[2].MBM = 3;
    channels[2].Temp = 22.35;
    channels[2].TMin = 21.95;
    channels[2].TMax = 22.45;
    channels[2].Count = 4;
    channels[2].Total = 89.1;
    auto publication = std::make_unique<OwnAreaPublication>(config.ownName);
    ASSERT_EQ(publication->state(), OwnAreaPublication::State::Publishing);
    publication->Publish(channels);
    tick = engine.Read(2, wall);
    EXPECT_EQ(tick.source, ReadingSource::Own);
    ASSERT_EQ(tick.notices.size(), 1u);
    EXPECT_EQ(tick.notices[0],
              "reading Quelmor's own area \"" + config.ownName + "\" (tenths of a degree)");
    const SensorRecord& r = engine.sensors().at(3).record;
    EXPECT_EQ(r.current, 22.35);
    EXPECT_EQ(r.lowest, 21.95);
    EXPECT_EQ(r.highest, 22.45);
    EXPECT_EQ(r.count, 4);
    EXPECT_NEAR(static_cast<double>(*r.average()), 22.275, 1e-12);
    EXPECT_NE(ReadFile(config.csvPath).find(",3,22.35,21.95,22.45,4,"), std::string::npos)
        << ReadFile(config.csvPath);

    // Switched off in Quelmor: gone from the table.
    channels[2].Active = false;
    publication->Publish(channels);
    tick = engine.Read(3, wall);
    EXPECT_EQ(tick.gone, std::vector<int>{3});
    EXPECT_FALSE(engine.sensors().contains(3));

    // A publisher that died without a word: its area stays, and is not read.
    publication.reset();
    const pid_t child = fork();
    if (child == 0) {
        OwnAreaPublication dying(config.ownName);
        channels[2].Active = true;
        dying.Publish(channels);
        raise(SIGKILL);
        _exit(1);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(ReadArea(config.ownName).has_value()) << "left behind";
    tick = engine.Read(4, wall);
    EXPECT_EQ(tick.source, ReadingSource::Peers);
    ASSERT_EQ(tick.notices.size(), 1u);
    EXPECT_EQ(tick.notices[0], "reading the monitor area \"" + config.mbmName +
                                   "\" (whole degrees); Quelmor's own area: left by a program "
                                   "that has ended");
    EXPECT_EQ(engine.sensors().at(3).record.current, 22);
    shm_unlink(("/" + config.ownName).c_str());
}

} // namespace
