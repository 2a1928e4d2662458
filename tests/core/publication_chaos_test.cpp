// Peers that come and go while we publish: areas created, removed, resized (down to nothing),
// made read-only and writable again by an owner process in a tight loop, while a publisher
// process writes random channel tables into them many times. Nothing may crash, hang or leak, no
// area may ever be found at another size than its owner gave it, and once the owner settles down
// the next publication is complete and correct.
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "support/test_area.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <new>
#include <random>

namespace {

constexpr int Publications = 20000;

// The object under a name and the size its owner gave it last.
struct Made {
    ino_t inode = 0;
    off_t size = 0;
};

// The owner: never stops changing its two areas until it is killed. Before each change it
// counts in `regrown` every area it finds at another size than it left it.
[[noreturn]] void Owner(const std::string& companion, const std::string& mbm,
                        std::atomic<std::uint64_t>* regrown) {
    std::mt19937 rng(static_cast<unsigned>(getpid()));
    umask(0); // areas made writable for everyone really are
    const std::size_t sizes[] = {0, 7, 80, 88, 167, 168, 2647, 2648, 8488};
    const std::string names[] = {"/" + companion, "/" + mbm};
    Made made[2];
    for (;;) {
        for (std::size_t i = 0; i < 2; ++i) {
            const int fd = shm_open(names[i].c_str(), O_RDONLY, 0);
            struct stat st {};
            if (fd >= 0 && fstat(fd, &st) == 0 && st.st_ino == made[i].inode &&
                st.st_size != made[i].size) {
                ++*regrown;
            }
            if (fd >= 0) {
                close(fd);
            }
        }
        const std::size_t which = rng() % 2;
        const std::string& name = names[which];
        switch (rng() % 4) {
        case 0:
            shm_unlink(name.c_str());
            made[which] = {};
            break;
        case 1:
        case 2: {
            const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0666);
            if (fd >= 0) {
                const auto size = static_cast<off_t>(sizes[rng() % std::size(sizes)]);
                struct stat st {};
                if (ftruncate(fd, size) != 0 || fstat(fd, &st) != 0) {
                    _exit(3);
                }
                made[which] = {st.st_ino, size};
                close(fd);
            }
            break;
        }
        default: {
            const int fd = shm_open(name.c_str(), O_RDONLY, 0);
            if (fd >= 0) {
                fchmod(fd, rng() % 2 ? 0444 : 0666); // read-only for the publisher, or not
                close(fd);
            }
            break;
        }
        }
    }
}

// The publisher, as an unprivileged user when we are root, so that read-only areas really are.
int Publish(const std::string& companion, const std::string& mbm) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        return 4;
    }
    const int descriptors = OpenDescriptorCount();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> temp(-300, 300);
    const Publisher publisher(companion, mbm);
    for (int i = 0; i < Publications; ++i) {
        for (int n = 1; n <= ChannelCount; ++n) {
            TSensorChannel& ch = Channels[n];
            ch.Active = rng() % 4 != 0;
            ch.MBM = static_cast<uint8_t>(rng() % 40);
            ch.Temp = rng() % 10 == 0 ? NoValue : temp(rng);
            ch.TMin = temp(rng);
            ch.TMax = temp(rng);
            ch.Count = static_cast<int32_t>(rng() % 3);
            ch.Total = temp(rng) * 1e6;
        }
        publisher.PublishReadings();
    }
    return OpenDescriptorCount() == descriptors ? 0 : 5;
}

TEST(PublicationChaos, OwnersComingAndGoingCrashNothing) {
    const std::string companion = UniqueAreaName("chaos-companion");
    const std::string mbm = UniqueAreaName("chaos-mbm");

    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* regrown = new (shared) std::atomic<std::uint64_t>(0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        Owner(companion, mbm, regrown);
    }
    const pid_t publisher = fork();
    ASSERT_GE(publisher, 0);
    if (publisher == 0) {
        _exit(Publish(companion, mbm));
    }
    int status = 0;
    ASSERT_EQ(waitpid(publisher, &status, 0), publisher);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the publisher died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: cannot drop privileges, 5: a descriptor leaked";
    EXPECT_EQ(regrown->load(), 0u) << "an area was found longer or shorter than its owner made it";
    munmap(shared, sizeof(std::atomic<std::uint64_t>));
    shm_unlink(("/" + companion).c_str());
    shm_unlink(("/" + mbm).c_str());

    // The owners settle down: the next publication writes both areas whole.
    TestArea settledCompanion(companion, CompanionAreaSize, 0);
    TestArea settledMbm(mbm, MbmAreaSize, 0);
    ResetAcquisitionState();
    InitChannels();
    Channels[2].Active = true;
    Channels[2].MBM = 3;
    Channels[2].Temp = 21.6;
    Channels[2].TMin = 20.4;
    Channels[2].TMax = 23.5;
    Channels[2].Count = 4;
    Channels[2].Total = 88.2;
    Publisher(companion, mbm).PublishReadings();
    EXPECT_EQ(settledCompanion.doubleAt(CompanionSlotOffset(3)), 22.0);
    EXPECT_EQ(settledCompanion.doubleAt(CompanionSlotOffset(1)), NoValue);
    EXPECT_EQ(settledMbm.bytes()[MbmEntryOffset(3)], 1);
    EXPECT_EQ(settledMbm.doubleAt(MbmEntryOffset(3) + MbmField::Lowest), 20.0);
    EXPECT_EQ(settledMbm.doubleAt(MbmEntryOffset(3) + MbmField::Highest), 24.0);
    EXPECT_EQ(settledMbm.int32At(MbmEntryOffset(3) + MbmField::Count), 4);
}

} // namespace
