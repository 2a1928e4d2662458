// Quelmor's own readings area: the layout's round trip and its sequence counter under a racing
// reader, and the area on the host: made by its publisher only, never taken over from someone
// else, never read as live once its publisher has died.
#include "core/publication/own_area.h"
#include "core/publication/own_area_layout.h"
#include "support/test_area.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Status = OwnAreaReadout::Status;

TSensorChannel Channel(int sensor, double temp, int count, bool active = true) {
    TSensorChannel ch;
    ch.Active = active;
    ch.MBM = static_cast<uint8_t>(sensor);
    ch.Temp = temp;
    ch.TMin = temp - 0.25;
    ch.TMax = temp + 0.75;
    ch.Count = count;
    ch.Total = temp * count;
    return ch;
}

OwnRecord Expected(int channel, const TSensorChannel& ch) {
    return {channel, ch.MBM, ch.Temp, ch.TMin, ch.TMax, ch.Total, ch.Count};
}

struct Buffer {
    alignas(8) std::uint64_t words[OwnAreaWords]{};
    std::span<std::uint64_t> span() { return words; }
};

TEST(OwnAreaLayout, KeepsEveryChannelUnroundedAndWritesOnlyNews) {
    Buffer area;
    OwnAreaWriter writer(area.span(), 4242);
    ByChannel<TSensorChannel> channels;
    channels[1] = Channel(3, 22.35, 7);
    channels[2] = Channel(5, 21.5, 2, false); // off: no record
    channels[3] = Channel(0, 20.0, 1);        // no sensor number: no record
    channels[4] = Channel(32, NoValue, 0);    // on, before its first temperature
    channels[4].TMin = channels[4].TMax = NoValue;
    channels[4].Total = 0;
    writer.Write(channels);

    std::vector<OwnRecord> records;
    ASSERT_EQ(ReadOwnRecords(area.words, records), OwnAreaRead::Ok);
    EXPECT_EQ(records,
              (std::vector<OwnRecord>{Expected(1, channels[1]), Expected(4, channels[4])}));
    EXPECT_EQ(area.words[OwnWord::Publisher], 4242u);
    EXPECT_EQ(area.words[OwnWord::Sequence], 2u);

    writer.Write(channels);
    EXPECT_EQ(area.words[OwnWord::Sequence], 2u) << "nothing changed, nothing written";
    channels[1].Temp = 22.4;
    writer.Write(channels);
    EXPECT_EQ(area.words[OwnWord::Sequence], 4u);
    ASSERT_EQ(ReadOwnRecords(area.words, records), OwnAreaRead::Ok);
    EXPECT_EQ(records.at(0).current, 22.4);

    // What is not an area of ours, or is cut short, is not read as one.
    Buffer other = area;
    other.words[OwnWord::Version] = 2;
    EXPECT_EQ(ReadOwnRecords(other.words, records), OwnAreaRead::NotOurs);
    EXPECT_EQ(ReadOwnRecords(std::span(area.words).first(4), records), OwnAreaRead::NotOurs);
    ASSERT_EQ(ReadOwnRecords(std::span(area.words).first(OwnAreaHeaderWords + 6), records),
              OwnAreaRead::Ok);
    EXPECT_EQ(records.size(), 1u) << "only the records that fit";
    // A publisher stopped in the middle of a write: no record is handed out.
    other = area;
    other.words[OwnWord::Sequence] |= 1;
    EXPECT_EQ(ReadOwnRecords(other.words, records, 10), OwnAreaRead::Busy);
    EXPECT_TRUE(records.empty());
}

// A reader racing the writer gets whole records only: each write gives every field of every
// channel values of the same round, so any mix of two rounds shows.
TEST(OwnAreaLayout, ARacingReaderNeverSeesAHalfWrittenRecord) {
    Buffer area;
    OwnAreaWriter writer(area.span(), 1);
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        ByChannel<TSensorChannel> channels;
        for (int round = 1; round <= 200000; ++round) {
            for (int n = 1; n <= ChannelCount; ++n) {
                channels[n] = Channel(n, round + 0.5, round);
            }
            writer.Write(channels);
            if (round % 1024 == 0) {
                std::this_thread::yield(); // room for the reader on a busy machine
            }
        }
        done = true;
    });
    std::vector<OwnRecord> records;
    int whole = 0;
    int mixed = 0;
    while (!done) {
        if (ReadOwnRecords(area.words, records, 1) != OwnAreaRead::Ok || records.empty()) {
            continue;
        }
        ++whole;
        const std::int64_t round = records[0].count;
        for (const OwnRecord& r : records) {
            const double temp = static_cast<double>(round) + 0.5;
            if (r.count != round || r.current != temp || r.lowest != temp - 0.25 ||
                r.highest != temp + 0.75 || r.total != temp * static_cast<double>(round)) {
                ++mixed;
            }
        }
    }
    publisher.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(whole, 0) << "the reader got through at all";
}

// The area on the host, under a name of the test's own.
class OwnAreaHost : public ::testing::Test {
protected:
    void TearDown() override { shm_unlink(("/" + name).c_str()); }

    std::string name = UniqueAreaName("readings");
};

TEST_F(OwnAreaHost, ThePublisherMakesItPrivateReadersReadItAndItGoesWithThePublisher) {
    ByChannel<TSensorChannel> channels;
    channels[2] = Channel(7, 23.45, 3);
    {
        OwnAreaPublication publication(name);
        ASSERT_EQ(publication.state(), OwnAreaPublication::State::Publishing)
            << publication.error();
        struct stat st {};
        ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), OwnAreaSize);

        publication.Publish(channels);
        const OwnAreaReadout readout = ReadOwnArea(name);
        ASSERT_EQ(readout.status, Status::Live);
        EXPECT_EQ(readout.records, std::vector<OwnRecord>{Expected(2, channels[2])});

        // A second publisher of the same user finds it taken and leaves it alone.
        OwnAreaPublication second(name);
        EXPECT_EQ(second.state(), OwnAreaPublication::State::Taken);
        second.Publish(ByChannel<TSensorChannel>{});
        EXPECT_EQ(ReadOwnArea(name).records.size(), 1u);
    }
    EXPECT_FALSE(AreaExists(name)) << "removed at the publisher's end";
    EXPECT_EQ(ReadOwnArea(name).status, Status::Absent);
}

TEST_F(OwnAreaHost, ADeadPublishersAreaIsNeverLiveAndTheNextPublisherMakesAFreshOne) {
    const pid_t child = fork();
    if (child == 0) {
        OwnAreaPublication publication(name);
        ByChannel<TSensorChannel> channels;
        channels[1] = Channel(1, 30.5, 1);
        publication.Publish(channels);
        raise(SIGKILL); // a crash: no destructor runs
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(AreaExists(name)) << "left behind by the crash";
    EXPECT_EQ(ReadOwnArea(name).status, Status::Stale);

    struct stat before {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &before), 0);
    OwnAreaPublication next(name);
    ASSERT_EQ(next.state(), OwnAreaPublication::State::Publishing) << next.error();
    struct stat after {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "made afresh, not reused";
    const OwnAreaReadout readout = ReadOwnArea(name);
    EXPECT_EQ(readout.status, Status::Live);
    EXPECT_TRUE(readout.records.empty()) << "nothing of the dead one's readings";
}

// Another program of this user shrinks the area under a live publisher and its readers: neither
// side touches memory past the object's end (a SIGBUS would end it), and once the size is back
// the next news is read whole.
TEST_F(OwnAreaHost, AShrunkAreaEndsNeitherThePublisherNorItsReaders) {
    OwnAreaPublication publication(name);
    ASSERT_EQ(publication.state(), OwnAreaPublication::State::Publishing) << publication.error();
    ByChannel<TSensorChannel> channels;
    channels[1] = Channel(5, 21.5, 1);
    publication.Publish(channels);

    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    for (const off_t size : {off_t{0}, off_t{16}, static_cast<off_t>(OwnAreaSize - 8)}) {
        const TSensorChannel published = channels[1];
        ASSERT_EQ(ftruncate(fd, size), 0);
        // Too short for a header: not live. Short of the last record only: what is whole of
        // the last news, nothing else.
        const OwnAreaReadout shrunk = ReadOwnArea(name);
        if (size < 64) {
            EXPECT_NE(shrunk.status, Status::Live) << "size " << size;
        }
        if (shrunk.status == Status::Live) {
            EXPECT_EQ(shrunk.records, std::vector<OwnRecord>{Expected(1, published)});
        }
        channels[1] = Channel(5, 22.5 + static_cast<double>(size), 2);
        publication.Publish(channels); // must not fault
    }
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(OwnAreaSize)), 0);
    close(fd);
    channels[1] = Channel(5, 30.25, 3);
    publication.Publish(channels);
    const OwnAreaReadout readout = ReadOwnArea(name);
    ASSERT_EQ(readout.status, Status::Live);
    EXPECT_EQ(readout.records, std::vector<OwnRecord>{Expected(1, channels[1])});
}

// What another user (or anyone) planted under the name is neither written nor read nor removed.
TEST_F(OwnAreaHost, WhatOthersPlantUnderTheNameIsLeftAlone) {
    const std::string path = "/dev/shm/" + name;
    const std::string target = "/dev/shm/" + UniqueAreaName("target");
    struct Planted {
        const char* what;
        std::function<void()> plant;
        OwnAreaPublication::State publisher;
        Status reader;
    };
    const std::vector<Planted> cases = {
        {"a link", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
         OwnAreaPublication::State::Refused, Status::Foreign},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         OwnAreaPublication::State::Refused, Status::Foreign},
        {"another user's object",
         [&] {
             const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, OwnAreaSize), 0);
             ASSERT_EQ(fchown(fd, geteuid() + 4242, getegid()), 0);
             close(fd);
         },
         OwnAreaPublication::State::Refused, Status::Foreign},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = open(target.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        c.plant();
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        {
            OwnAreaPublication publication(name);
            EXPECT_EQ(publication.state(), c.publisher);
            EXPECT_FALSE(publication.error().empty());
            publication.Publish(ByChannel<TSensorChannel>{});
        }
        EXPECT_EQ(ReadOwnArea(name).status, c.reader);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << "still there";
        EXPECT_EQ(after.st_ino, before.st_ino);
        struct stat pointed {};
        ASSERT_EQ(stat(target.c_str(), &pointed), 0);
        EXPECT_EQ(pointed.st_size, 0) << "nothing written through";
        unlink(path.c_str());
        unlink(target.c_str());
    }

    // An object of ours that others may read is no readings area to a reader, even alive.
    OwnAreaPublication publication(name);
    ASSERT_EQ(publication.state(), OwnAreaPublication::State::Publishing);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(ReadOwnArea(name).status, Status::Foreign);
}

} // namespace
