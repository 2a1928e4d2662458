// PublishReadings on real POSIX areas made by the tests: what it writes and what it leaves, areas
// that are short, empty, read-only, leased or missing, and owners that resize theirs under us.
#include "platform/shared_area.h"
#include "support/publication_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

// ---------------------------------------------------------------------------------------------
// PublishReadings on real areas

TEST_F(PublicationTest, WritesEveryFieldOfBothAreasAndNothingElse) {
    MakeAreas(96); // a companion area longer than the ten slots: the rest is the owner's
    SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
    SetChannel(2, 10, 35.5, 30.0, 36.5, 2, 71.0);
    SetChannel(3, 32, -10.5, -12.0, -9.0, 3, -31.5);
    SetChannel(4, 5, 18.0, 17.0, 19.0, 4, 72.0);
    Channels[4].Active = false;
    const Bytes before = mbm->snapshot();

    Publish();

    ExpectSlots(*companion, {{1, 22.0}, {10, 36.0}});
    EXPECT_TRUE(AllAre(companion->bytes().subspan(80), Owner));
    EXPECT_TRUE(AllAre(companion->tail(), Owner));

    ExpectEntry(*mbm, 1, 22.0, 19.0, 25.0);
    ExpectCountTotal(*mbm, 1, 12, 260);
    ExpectEntry(*mbm, 10, 36.0, 30.0, 36.0);
    ExpectCountTotal(*mbm, 10, 2, 71);
    ExpectEntry(*mbm, 32, -10.0, -12.0, -9.0);
    ExpectCountTotal(*mbm, 32, 3, -32);
    std::vector<bool> may(MbmFullSize, false);
    for (const int n : {1, 10, 32}) {
        MayWriteEntry(may, n, true);
    }
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
    EXPECT_TRUE(AllAre(mbm->tail(), Owner));
}

// Every call writes all our fields again, whatever the last call wrote: what the owner or anyone
// else changed in them since is put right, and a new reading is written.
TEST_F(PublicationTest, EveryCallPutsOurFieldsRight) {
    MakeAreas();
    SetChannel(1, 3, 20.2, 20.0, 21.0, 5, 101.0);
    SetChannel(2, 7, 30.0, 29.0, 31.0, 2, 60.0);
    const Publisher publisher(companionName, mbmName);
    publisher.PublishReadings();

    // Someone scribbles over our fields; the next call puts them right.
    std::memset(companion->bytes().data() + CompanionSlotOffset(3), 0, 8);
    mbm->bytes()[MbmEntryOffset(7) + MbmField::Type] = 9;
    std::memset(mbm->bytes().data() + MbmEntryOffset(3) + MbmField::Highest, 0, 8);
    std::memset(mbm->bytes().data() + MbmEntryOffset(7) + MbmField::Total, 0, 10);
    publisher.PublishReadings();
    ExpectSlots(*companion, {{3, 20.0}, {7, 30.0}});
    ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
    ExpectEntry(*mbm, 7, 30.0, 29.0, 31.0);
    ExpectCountTotal(*mbm, 7, 2, 60);

    // A new reading is written.
    Channels[1].Temp = 22.4;
    publisher.PublishReadings();
    EXPECT_EQ(companion->doubleAt(CompanionSlotOffset(3)), 22.0);
    EXPECT_EQ(mbm->doubleAt(MbmEntryOffset(3) + MbmField::Current), 22.0);
}

// Which areas exist: each present one is written, an absent one is neither written nor created,
// and an owner that starts later is served from the next call on.
TEST_F(PublicationTest, WritesWhicheverAreasExist) {
    SetChannel(1, 3, 20.2, 20.0, 21.0, 5, 101.0);
    for (const bool withCompanion : {false, true}) {
        for (const bool withMbm : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "companion " << withCompanion << ", mbm " << withMbm);
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            companion.reset();
            mbm.reset();
            if (withCompanion) {
                companion.emplace(companionName, 80, Owner);
            }
            if (withMbm) {
                mbm.emplace(mbmName, MbmFullSize, 0);
            }

            Publish();

            EXPECT_EQ(AreaExists(companionName), withCompanion) << "never created";
            EXPECT_EQ(AreaExists(mbmName), withMbm) << "never created";
            if (withCompanion) {
                ExpectSlots(*companion, {{3, 20.0}});
            }
            if (withMbm) {
                ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
                ExpectCountTotal(*mbm, 3, 5, 101);
            }

            // The missing owners start now; the next call finds them.
            if (!withCompanion) {
                companion.emplace(companionName, 80, Owner);
            }
            if (!withMbm) {
                mbm.emplace(mbmName, MbmFullSize, 0);
            }
            Publish();
            ExpectSlots(*companion, {{3, 20.0}});
            ExpectEntry(*mbm, 3, 20.0, 20.0, 21.0);
        }
    }
    companion.reset();
    mbm.reset();
}

TEST_F(PublicationTest, AllChannelsInactiveResetTheSlotsAndLeaveTheMonitorAlone) {
    MakeAreas();
    for (int n = 1; n <= 4; ++n) {
        SetChannel(n, static_cast<std::uint8_t>(n), 20.0 + n, 20.0, 25.0, 3, 63.0);
        Channels[n].Active = false;
    }
    const Bytes before = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_EQ(mbm->snapshot(), before);
}

TEST_F(PublicationTest, SwitchedOffChannelLeavesItsSlotAndKeepsItsRecord) {
    MakeAreas();
    SetChannel(1, 2, 21.0, 20.0, 22.0, 4, 84.0);
    SetChannel(2, 6, 30.0, 29.0, 31.0, 4, 120.0);
    Publish();
    ExpectSlots(*companion, {{2, 21.0}, {6, 30.0}});
    const Bytes published = mbm->snapshot();

    Channels[2].Active = false;
    Channels[2].Temp = 33.0; // still converted while switched off
    Channels[2].TMax = 33.0;
    Channels[2].Count = 5;
    Channels[2].Total = 153.0;
    Publish();
    ExpectSlots(*companion, {{2, 21.0}});
    EXPECT_EQ(mbm->snapshot(), published) << "the switched-off record keeps its last values";
}

TEST_F(PublicationTest, ChangedSensorNumberMovesSlotAndStartsTheNewRecord) {
    MakeAreas();
    SetChannel(3, 4, 25.0, 24.0, 26.0, 7, 175.0);
    Publish();
    const Bytes first = mbm->snapshot();

    Channels[3].MBM = 9;
    Publish();
    ExpectSlots(*companion, {{9, 25.0}});
    ExpectEntry(*mbm, 4, 25.0, 24.0, 26.0); // the old record keeps what was last written
    ExpectCountTotal(*mbm, 4, 7, 175);
    ExpectEntry(*mbm, 9, 25.0, 24.0, 26.0);
    ExpectCountTotal(*mbm, 9, 7, 175);
    std::vector<bool> may(MbmFullSize, false);
    MayWriteEntry(may, 9, true);
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), first, may));
}

TEST_F(PublicationTest, TwoChannelsOnOneNumberTheHigherOneWins) {
    MakeAreas();
    // Channel 3 has no temperature yet: it keeps channel 2's slot, but overwrites the record's
    // type, current, lowest and highest; count and total stay channel 2's.
    SetChannel(2, 4, 30.2, 28.0, 31.0, 5, 150.4);
    SetChannel(3, 4, NoValue, NoValue, NoValue, 0, 0.0);
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, NoValue, NoValue);
    ExpectCountTotal(*mbm, 4, 5, 150);

    // With temperatures on both, channel 3's stand everywhere.
    SetChannel(3, 4, 40.0, 39.0, 41.0, 2, 80.0);
    Publish();
    ExpectSlots(*companion, {{4, 40.0}});
    ExpectEntry(*mbm, 4, 40.0, 39.0, 41.0);
    ExpectCountTotal(*mbm, 4, 2, 80);

    // A later channel whose temperature rounds to -255, or has no rounding, counts as none.
    SetChannel(3, 4, -255.4, -256.0, -250.0, 1, -255.4);
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, -256.0, -250.0);
    SetChannel(3, 4, std::numeric_limits<double>::infinity(), 1e300, 0x1p63, 1,
               std::numeric_limits<double>::quiet_NaN());
    Publish();
    ExpectSlots(*companion, {{4, 30.0}});
    ExpectEntry(*mbm, 4, NoValue, NoValue, NoValue);
    ExpectCountTotal(*mbm, 4, 1, -255);
}

TEST_F(PublicationTest, HalvesGoToTheEvenNeighbour) {
    MakeAreas();
    SetChannel(1, 1, 22.5, 21.5, 24.5, 2, 44.5);
    SetChannel(2, 2, 23.5, -1.5, 26.5, 3, 70.5);
    SetChannel(3, 3, -0.5, -2.5, 0.5, 4, -0.5);
    Publish();
    ExpectSlots(*companion, {{1, 22.0}, {2, 24.0}, {3, 0.0}});
    EXPECT_EQ(Bits(companion->doubleAt(Slot(3))), Bits(0.0)) << "+0.0, not -0.0";
    ExpectEntry(*mbm, 1, 22.0, 22.0, 24.0);
    ExpectCountTotal(*mbm, 1, 2, 44);
    ExpectEntry(*mbm, 2, 24.0, -2.0, 26.0);
    ExpectCountTotal(*mbm, 2, 3, 70);
    ExpectEntry(*mbm, 3, 0.0, -2.0, 0.0);
    ExpectCountTotal(*mbm, 3, 4, 0);
    EXPECT_EQ(Bits(mbm->doubleAt(Entry(3) + 16)), Bits(0.0));
}

TEST_F(PublicationTest, BeforeTheFirstTemperatureCountAndTotalAreLeftAlone) {
    MakeAreas();
    SetChannel(1, 7, NoValue, NoValue, NoValue, 0, 0.0);
    const Bytes before = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    ExpectEntry(*mbm, 7, NoValue, NoValue, NoValue);
    std::vector<bool> may(MbmFullSize, false);
    MayWriteEntry(may, 7, false);
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
}

// The main window's close: every Temp is NoValue, then one more publication.
TEST_F(PublicationTest, CloseTimeCallClearsSlotsAndTheCurrentValues) {
    MakeAreas();
    SetChannel(1, 1, 21.0, 20.0, 22.0, 3, 63.0);
    SetChannel(2, 2, 23.0, 22.0, 24.0, 3, 69.0);
    SetChannel(3, 3, NoValue, NoValue, NoValue, 0, 0.0);
    SetChannel(4, 4, 30.0, 29.0, 31.0, 3, 90.0);
    Channels[4].Active = false;
    Publish();
    const Bytes open = mbm->snapshot();

    for (int n = 1; n <= 4; ++n) {
        Channels[n].Temp = NoValue;
    }
    Publish();
    ExpectSlots(*companion, {});
    ExpectEntry(*mbm, 1, NoValue, 20.0, 22.0);
    ExpectCountTotal(*mbm, 1, 3, 63);
    ExpectEntry(*mbm, 2, NoValue, 22.0, 24.0);
    ExpectCountTotal(*mbm, 2, 3, 69);
    ExpectEntry(*mbm, 3, NoValue, NoValue, NoValue);
    std::vector<bool> may(MbmFullSize, false);
    for (const int n : {1, 2, 3}) {
        MayWriteEntry(may, n, true);
    }
    EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), open, may)) << "sensor 4 is not touched";
    // Only the current values changed since the last reading.
    for (const int n : {1, 2}) {
        EXPECT_TRUE(std::equal(open.begin() + Entry(n) + 24, open.begin() + Entry(n) + 58,
                               mbm->bytes().begin() + Entry(n) + 24));
    }
}

TEST_F(PublicationTest, SensorNumbersWithoutSlotOrRecord) {
    MakeAreas(8 * 32 + 8); // room after the ten slots, which belongs to the companion's owner
    SetChannel(1, 0, 20.0, 20.0, 20.0, 1, 20.0);
    SetChannel(2, 33, 21.0, 21.0, 21.0, 1, 21.0);
    SetChannel(3, 255, 22.0, 22.0, 22.0, 1, 22.0);
    const Bytes mbmBefore = mbm->snapshot();
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_EQ(mbm->snapshot(), mbmBefore);

    // 11 to 32 have a monitor record but no companion slot.
    SetChannel(1, 11, 20.0, 20.0, 20.0, 1, 20.0);
    SetChannel(2, 32, 21.0, 21.0, 21.0, 1, 21.0);
    Publish();
    ExpectSlots(*companion, {});
    EXPECT_TRUE(AllAre(companion->bytes().subspan(80), Owner));
    ExpectEntry(*mbm, 11, 20.0, 20.0, 20.0);
    ExpectEntry(*mbm, 32, 21.0, 21.0, 21.0);
}

// Areas shorter than the layouts: only what fits is written, nothing past the end (the area keeps
// its size, and the rest of its last page, shared with every mapping of it, is untouched).
TEST_F(PublicationTest, ShortAreasGetOnlyWhatFits) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 2, 23.0, 22.0, 24.0, 2, 46.0);
    SetChannel(3, 4, 25.0, 24.0, 26.0, 2, 50.0);
    SetChannel(4, 32, 27.0, 26.0, 28.0, 2, 54.0);

    for (const std::size_t size : {1, 8, 87, 88, 167, 168, 169, 407, 408, 2647, 2648}) {
        SCOPED_TRACE("monitor area of " + std::to_string(size) + " bytes");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(80, size);
        const Bytes before = mbm->snapshot();
        Publish();
        std::vector<bool> may(size, false);
        for (const int n : {1, 2, 4, 32}) {
            if (Entry(n) + 80 <= size) {
                MayWriteEntry(may, n, true);
                EXPECT_EQ(mbm->bytes()[Entry(n)], 1) << "sensor " << n;
            }
        }
        EXPECT_TRUE(OnlyAllowedChanged(mbm->bytes(), before, may));
        EXPECT_TRUE(AllAre(mbm->tail(), Owner));
        EXPECT_EQ(AreaSize(mbmName), size);
        ExpectSlots(*companion, {{1, 21.0}, {2, 23.0}, {4, 25.0}}); // the other area is written
    }

    for (const std::size_t size : {1, 7, 8, 15, 16, 36, 79}) {
        SCOPED_TRACE("companion area of " + std::to_string(size) + " bytes");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(size, MbmFullSize);
        Publish();
        const std::size_t whole = size / 8;
        for (std::size_t k = 1; k <= whole; ++k) {
            const int slot = static_cast<int>(k);
            EXPECT_EQ(companion->doubleAt(Slot(slot)), slot == 1   ? 21.0
                                                       : slot == 2 ? 23.0
                                                       : slot == 4 ? 25.0
                                                                   : NoValue);
        }
        EXPECT_TRUE(AllAre(companion->bytes().subspan(whole * 8), Owner));
        EXPECT_TRUE(AllAre(companion->tail(), Owner));
        EXPECT_EQ(AreaSize(companionName), size);
        ExpectEntry(*mbm, 32, 27.0, 26.0, 28.0); // the other area is written
    }
}

TEST_F(PublicationTest, EmptyAreasAreSkippedAndNotResized) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    MakeAreas(0, 0);
    Publish();
    EXPECT_EQ(AreaSize(companionName), 0u);
    EXPECT_EQ(AreaSize(mbmName), 0u);

    for (const bool emptyCompanion : {true, false}) {
        SCOPED_TRACE(emptyCompanion ? "empty companion area" : "empty monitor area");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        MakeAreas(emptyCompanion ? 0 : 80, emptyCompanion ? MbmFullSize : 0);
        Publish();
        if (emptyCompanion) {
            EXPECT_EQ(AreaSize(companionName), 0u);
            ExpectEntry(*mbm, 1, 21.0, 20.0, 22.0);
        } else {
            EXPECT_EQ(AreaSize(mbmName), 0u);
            ExpectSlots(*companion, {{1, 21.0}});
        }
    }
}

TEST_F(PublicationTest, NoHandleOrViewOutlivesThePublisher) {
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    // Areas of a real size that the test itself does not map, so any mapping is the publisher's.
    companion.emplace(companionName, 0, 0);
    mbm.emplace(mbmName, 0, 0);
    ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0);
    ASSERT_EQ(truncate(("/dev/shm/" + mbmName).c_str(), MbmFullSize), 0);
    for (int i = 0; i < 3; ++i) {
        Publish();
    }
    EXPECT_FALSE(AreaMappedHere(companionName));
    EXPECT_FALSE(AreaMappedHere(mbmName));
    // (TearDown compares the number of open descriptors.)
}

// One publisher for many calls, as in the program: each call looks the areas up by name again,
// so an area that its owner replaced, resized, write-protected or removed since the last call is
// served as it is now, and the old object is not held on to.
TEST_F(PublicationTest, EveryCallFollowsWhatTheNameLeadsTo) {
    const Publisher publisher(companionName, mbmName);
    SetChannel(1, 2, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 32, 23.0, 22.0, 24.0, 2, 46.0);
    MakeAreas(80, 168); // room for sensor 1 only
    publisher.PublishReadings();
    ExpectSlots(*companion, {{2, 21.0}});

    // Grown: sensor 32's record now fits.
    ASSERT_EQ(truncate(("/dev/shm/" + mbmName).c_str(), MbmFullSize), 0);
    publisher.PublishReadings();
    EXPECT_EQ(AreaSize(mbmName), MbmFullSize);
    {
        std::ifstream in("/dev/shm/" + mbmName, std::ios::binary);
        Bytes bytes(MbmFullSize);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(in.good());
        double current = 0;
        std::memcpy(&current, bytes.data() + Entry(32) + 16, 8);
        EXPECT_EQ(current, 23.0) << "the grown area was not written past its old end";
    }

    // Replaced by a new object of the same size: the new one is written, the old one let go.
    companion.reset();
    companion.emplace(companionName, 80, Owner);
    Channels[1].Temp = 25.0;
    publisher.PublishReadings();
    ExpectSlots(*companion, {{2, 25.0}});

    // Write-protected, then removed: nothing of either is held any more.
    ASSERT_EQ(chmod(("/dev/shm/" + companionName).c_str(), 0444), 0);
    const Bytes protectedBytes = companion->snapshot();
    Channels[1].Temp = 26.0;
    publisher.PublishReadings();
    EXPECT_EQ(companion->snapshot(), protectedBytes);
    EXPECT_EQ(AreaMappingsHere(companionName), 1) << "only the test's own view is left";
    mbm.reset();
    publisher.PublishReadings();
    EXPECT_EQ(AreaMappingsHere(mbmName), 0) << "a removed area is still mapped";
}

// ---------------------------------------------------------------------------------------------
// Areas we may not write, cannot open or whose writes fail, and owners that resize their areas
// under us. Most need a process of their own: one without the privileges that would let it write
// a read-only area, one with a limit on how far into a file it may write, one that may die.

// An area without a write permission bit for anyone is skipped by every user: by one whom the
// permissions stop, and by root, whom they would not.
TEST_F(PublicationTest, ReadOnlyAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    for (const bool asRoot : {false, true}) {
        if (asRoot && geteuid() != 0) {
            continue; // only root can show the second case
        }
        for (const bool companionReadOnly : {true, false}) {
            SCOPED_TRACE(
                std::string(asRoot ? "root, " : "plain user, ") +
                (companionReadOnly ? "read-only companion area" : "read-only monitor area"));
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            companion.emplace(companionName, 80, Owner, companionReadOnly ? 0444 : 0666);
            mbm.emplace(mbmName, MbmFullSize, Owner, companionReadOnly ? 0666 : 0444);
            const Bytes companionBefore = companion->snapshot();
            const Bytes mbmBefore = mbm->snapshot();
            const std::string readOnly = companionReadOnly ? companionName : mbmName;

            const int code = InChild([&] {
                // root writes a 0444 object regardless; as nobody it cannot.
                if (!asRoot && geteuid() == 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                    return CannotDropPrivileges;
                }
                const int probe = shm_open(("/" + readOnly).c_str(), O_RDWR, 0);
                if (asRoot ? probe < 0 : probe >= 0 || errno != EACCES) {
                    return PreconditionFailed; // root opens it for writing; others may not
                }
                if (probe >= 0) {
                    close(probe);
                }
                const int before = OpenDescriptorCount();
                Publish();
                return OpenDescriptorCount() == before ? 0 : HandleLeaked;
            });
            if (code == CannotDropPrivileges) {
                GTEST_SKIP() << "cannot drop root's privileges here";
            }
            ASSERT_EQ(code, 0);
            if (companionReadOnly) {
                EXPECT_EQ(companion->snapshot(), companionBefore);
                ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
            } else {
                EXPECT_EQ(mbm->snapshot(), mbmBefore);
                ExpectSlots(*companion, {{3, 21.0}});
            }
        }
    }
}

// Whoever opens the well-known names first may take a lease on them, and an open for writing
// would then wait for the holder (45 s by default). Such an area counts as absent for that call:
// the call returns at once and the other area is written. (ctest's time limit guards the wait.)
TEST_F(PublicationTest, LeasedAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    for (const bool companionLeased : {true, false}) {
        SCOPED_TRACE(companionLeased ? "lease on the companion area" : "lease on the monitor area");
        companionName = UniqueAreaName("companion");
        mbmName = UniqueAreaName("mbm");
        const std::string leased = companionLeased ? companionName : mbmName;
        // The leased area must not be open for writing anywhere, the test's own view included.
        const int made = shm_open(("/" + leased).c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
        ASSERT_GE(made, 0);
        const std::size_t size = companionLeased ? 80 : MbmFullSize;
        ASSERT_EQ(ftruncate(made, static_cast<off_t>(size)), 0);
        const Bytes owned(size, Owner);
        ASSERT_EQ(pwrite(made, owned.data(), size, 0), static_cast<ssize_t>(size));
        close(made);
        if (companionLeased) {
            mbm.emplace(mbmName, MbmFullSize, Owner);
        } else {
            companion.emplace(companionName, 80, Owner);
        }

        const int code = InChild([&] {
            // The holder is told of the break by SIGIO, whose default would end this process.
            signal(SIGIO, SIG_IGN);
            const int holder = open(("/dev/shm/" + leased).c_str(), O_RDONLY);
            if (holder < 0 || fcntl(holder, F_SETLEASE, F_RDLCK) != 0 ||
                fcntl(holder, F_GETLEASE) != F_RDLCK) {
                return PreconditionFailed;
            }
            Publish();
            Publish(); // a second call, with the lease break under way, must not wait either
            return 0;
        });
        const int leftOpen = shm_open(("/" + leased).c_str(), O_RDONLY, 0);
        Bytes now(size);
        ASSERT_EQ(pread(leftOpen, now.data(), size, 0), static_cast<ssize_t>(size));
        close(leftOpen);
        shm_unlink(("/" + leased).c_str());
        if (code == PreconditionFailed) {
            GTEST_SKIP() << "no lease can be taken on a shared area here: " << std::strerror(errno);
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(now, owned) << "the leased area was written";
        if (companionLeased) {
            ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
        } else {
            ExpectSlots(*companion, {{3, 21.0}});
        }
        companion.reset();
        mbm.reset();
    }
}

// Something else under an area's name: a directory cannot be opened for writing, a FIFO opens
// but has no bytes to write into; a name that no area can have is never there.
TEST_F(PublicationTest, NameWithoutAWritableAreaIsSkippedAndTheOtherWritten) {
    SetChannel(1, 3, 21.0, 20.0, 22.0, 2, 42.0);
    enum class Kind { Directory, Fifo, TooLong, WithSlash };
    const std::pair<Kind, const char*> kinds[] = {{Kind::Directory, "a directory"},
                                                  {Kind::Fifo, "a FIFO"},
                                                  {Kind::TooLong, "a name too long"},
                                                  {Kind::WithSlash, "a name with a slash"}};
    for (const auto& [kind, what] : kinds) {
        for (const bool badCompanion : {true, false}) {
            SCOPED_TRACE(testing::Message() << what << " for the "
                                            << (badCompanion ? "companion" : "monitor") << " area");
            companionName = UniqueAreaName("companion");
            mbmName = UniqueAreaName("mbm");
            std::string& bad = badCompanion ? companionName : mbmName;
            std::string path;
            switch (kind) {
            case Kind::Directory:
                path = "/dev/shm/" + bad;
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Kind::Fifo:
                path = "/dev/shm/" + bad;
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::TooLong:
                bad += std::string(300, 'x');
                break;
            case Kind::WithSlash:
                bad += "/x";
                break;
            }
            companion.reset();
            mbm.reset();
            if (badCompanion) {
                mbm.emplace(mbmName, MbmFullSize, Owner);
            } else {
                companion.emplace(companionName, 80, Owner);
            }

            Publish();

            if (badCompanion) {
                ExpectEntry(*mbm, 3, 21.0, 20.0, 22.0);
            } else {
                ExpectSlots(*companion, {{3, 21.0}});
            }
            if (!path.empty()) {
                struct stat st {};
                ASSERT_EQ(lstat(path.c_str(), &st), 0);
                EXPECT_TRUE(kind == Kind::Directory ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode))
                    << "left as it was";
                EXPECT_EQ(kind == Kind::Directory ? rmdir(path.c_str()) : unlink(path.c_str()), 0);
            }
        }
    }
    companion.reset();
    mbm.reset();
}

// An owner that keeps resizing its areas, down to nothing, while we publish over and over: no
// store may end the process (one into a mapping past a shrunk end raises SIGBUS), and none may
// make an area longer than its owner last made it.
TEST_F(PublicationTest, OwnerResizingItsAreasWhileWePublishCrashesNothing) {
    // Sensor 12's record ends at byte 1048, sensor 32's at 2648: neither fits any of the sizes
    // below, so a write of theirs would leave an area longer than its owner ever made it. Nor do
    // the companion's ten slots fit.
    SetChannel(1, 1, 21.0, 20.0, 22.0, 2, 42.0);
    SetChannel(2, 5, 23.0, 22.0, 24.0, 0, 0.0);
    SetChannel(3, 12, 25.0, 24.0, 26.0, 2, 50.0);
    SetChannel(4, 32, 27.0, 26.0, 28.0, 2, 54.0);
    constexpr off_t MbmSizes[] = {2600, 1000, 500, 168, 100, 0, 420};
    constexpr off_t CompanionSizes[] = {72, 40, 0, 12, 9};
    constexpr off_t MbmLongest = 2600;
    constexpr off_t CompanionLongest = 72;
    MakeAreas(CompanionLongest, MbmLongest);

    // Shared with the two children.
    struct Run {
        std::atomic<std::uint64_t> resizes;
        std::atomic<std::uint64_t> calls;
        std::atomic<bool> stop;
        std::atomic<off_t> mbmLongestSeen;
        std::atomic<off_t> companionLongestSeen;
        std::atomic<off_t> mbmLastSet;
        std::atomic<off_t> companionLastSet;
        // Times the owner found an area at another size than it had set it to last.
        std::atomic<std::uint64_t> mbmRegrown;
        std::atomic<std::uint64_t> companionRegrown;
    };
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<off_t>::is_always_lock_free);
    void* shared =
        mmap(nullptr, sizeof(Run), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Run* run = new (shared) Run{};
    run->mbmLastSet = MbmLongest;
    run->companionLastSet = CompanionLongest;

    std::fflush(nullptr);
    const pid_t owner = fork();
    if (owner == 0) {
        const int c = shm_open(("/" + companionName).c_str(), O_RDWR, 0);
        const int m = shm_open(("/" + mbmName).c_str(), O_RDWR, 0);
        if (c < 0 || m < 0) {
            _exit(PreconditionFailed);
        }
        for (std::size_t i = 0; !run->stop; ++i) {
            // Before each resize: how long did our writes leave the areas?
            struct stat st {};
            fstat(m, &st);
            run->mbmLongestSeen = std::max(run->mbmLongestSeen.load(), st.st_size);
            run->mbmRegrown += st.st_size != run->mbmLastSet ? 1 : 0;
            fstat(c, &st);
            run->companionLongestSeen = std::max(run->companionLongestSeen.load(), st.st_size);
            run->companionRegrown += st.st_size != run->companionLastSet ? 1 : 0;
            const off_t mbmSize = MbmSizes[i % std::size(MbmSizes)];
            const off_t companionSize = CompanionSizes[i % std::size(CompanionSizes)];
            if (ftruncate(m, mbmSize) != 0 || ftruncate(c, companionSize) != 0) {
                _exit(PreconditionFailed);
            }
            run->mbmLastSet = mbmSize;
            run->companionLastSet = companionSize;
            ++run->resizes;
        }
        _exit(0);
    }
    ASSERT_GT(owner, 0);
    int status = 0;
    while (run->resizes == 0) {
        ASSERT_EQ(waitpid(owner, &status, WNOHANG), 0) << "the owner ended before its first resize";
        std::this_thread::yield();
    }

    // Many calls, and at least as many resizes by the owner while they run.
    constexpr std::uint64_t Calls = 10000;
    const std::uint64_t resizesBefore = run->resizes;
    const int code = InChild([&] {
        const int before = OpenDescriptorCount();
        while (run->calls < Calls ||
               (run->resizes - resizesBefore < Calls && run->calls < 100 * Calls)) {
            Publish();
            ++run->calls;
        }
        return OpenDescriptorCount() == before ? 0 : HandleLeaked;
    });
    const std::uint64_t resizesDuring = run->resizes - resizesBefore;
    run->stop = true;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "owner's status " << status;

    EXPECT_EQ(code, 0) << "the publishing process died or leaked (128 + 7 is SIGBUS)";
    EXPECT_GE(resizesDuring, Calls) << "the owner hardly ran while we published";
    EXPECT_LE(run->mbmLongestSeen.load(), MbmLongest);
    EXPECT_LE(run->companionLongestSeen.load(), CompanionLongest);
    EXPECT_EQ(run->mbmRegrown.load(), 0u) << "the monitor area was found longer than its owner "
                                             "had left it";
    EXPECT_EQ(run->companionRegrown.load(), 0u);

    // Publishing on into the sizes the owner left: they stay as they are.
    for (int i = 0; i < 3; ++i) {
        Publish();
    }
    EXPECT_EQ(static_cast<off_t>(AreaSize(mbmName)), run->mbmLastSet.load());
    EXPECT_EQ(static_cast<off_t>(AreaSize(companionName)), run->companionLastSet.load());
    std::printf("%llu calls, %llu resizes meanwhile\n",
                static_cast<unsigned long long>(run->calls.load()),
                static_cast<unsigned long long>(resizesDuring));
    munmap(shared, sizeof(Run));
}

} // namespace
