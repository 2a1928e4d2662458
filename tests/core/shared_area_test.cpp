// The POSIX shared area as the host sees it: writes only within the size it found, and a store
// that an owner's shrink makes fault is caught, resizes nothing and lets the area go.
#include "platform/shared_area.h"
#include "support/publication_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <array>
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
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The host's side: an opened area takes writes only within the size it had when opened, and a
// store that an owner's shrink makes fault is caught, resizes nothing and lets the area go.

TEST_F(PublicationTest, SharedAreaWritesOnlyWithinTheSizeItFound) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        SharedArea missing(mbmName);
        EXPECT_FALSE(missing.isOpen());
        EXPECT_EQ(missing.size(), 0u);
        EXPECT_FALSE(missing.write(0, bytes));
        EXPECT_FALSE(AreaExists(mbmName)) << "never created";
    }
    mbm.emplace(mbmName, 0, Owner);
    {
        SharedArea empty(mbmName);
        EXPECT_FALSE(empty.isOpen());
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_FALSE(empty.write(0, std::span(bytes).first(1)));
        EXPECT_EQ(AreaSize(mbmName), 0u);
    }

    companion.emplace(companionName, 200, Owner);
    SharedArea area(companionName);
    ASSERT_TRUE(area.isOpen());
    ASSERT_EQ(area.size(), 200u);
    EXPECT_TRUE(area.write(190, bytes)); // up to the last byte
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), companion->bytes().begin() + 190));
    EXPECT_TRUE(area.write(200, {}));
    for (const std::size_t offset : {std::size_t{191}, std::size_t{200}, std::size_t{4096},
                                     std::numeric_limits<std::size_t>::max() - 4}) {
        EXPECT_FALSE(area.write(offset, bytes)) << "a write past the end at " << offset;
    }
    EXPECT_FALSE(area.write(201, {}));
    EXPECT_EQ(AreaSize(companionName), 200u);
    EXPECT_TRUE(AllAre(companion->bytes().first(190), Owner));
    EXPECT_TRUE(AllAre(companion->tail(), Owner));
}

// The owner shrinks its area between our open and our store (from then on the test's own mapping
// of it is not touched): the store faults, which must neither end the process nor lengthen the
// area again, and the area takes nothing more until it is opened again at its new size.
TEST_F(PublicationTest, StoreIntoAShrunkAreaFailsWithoutResizing) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        std::size_t shrinkTo;
        std::size_t at; // where the faulting store goes
    };
    const Case cases[] = {
        {"shrunk to nothing", 0, 0},
        {"a store in a page past the new end", 100, page + 16},
        {"a store across the last page", page, page - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        companionName = UniqueAreaName("companion");
        companion.emplace(companionName, 3 * page, Owner);
        const int code = InChild([&] {
            SharedArea area(companionName);
            if (!area.isOpen() || area.size() != 3 * page) {
                return PreconditionFailed;
            }
            if (truncate(("/dev/shm/" + companionName).c_str(), static_cast<off_t>(c.shrinkTo)) !=
                0) {
                return PreconditionFailed;
            }
            if (area.write(c.at, bytes)) {
                return 1; // the store went through
            }
            if (area.isOpen() || area.write(0, std::span(bytes).first(1))) {
                return 2; // the area is still taken for writes
            }
            if (AreaSize(companionName) != c.shrinkTo) {
                return 3;
            }
            if (c.shrinkTo > 0 && !(area.open(companionName) && area.size() == c.shrinkTo &&
                                    area.write(c.shrinkTo - 10, bytes))) {
                return 4; // the next open does not serve the area at its new size
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << "1: a store past the end went through, 2: the area was kept, 3: it "
                              "changed size, 4: not served after reopening; 128 + 7: SIGBUS";
        EXPECT_EQ(AreaSize(companionName), c.shrinkTo);
    }
}

// A SIGBUS that is not a store of ours going wrong is handled as it would be without our handler
// (the default action ends the process; a sanitizer reports and exits): one sent to the process,
// and one raised by a store into some other mapping of a shrunk object.
TEST_F(PublicationTest, OtherBusErrorsAreHandledAsBefore) {
    companion.emplace(companionName, 80, Owner);
    const auto provoke = [&](bool withOurHandler, bool fault) {
        return InChild([&, withOurHandler, fault] {
            std::optional<SharedArea> area;
            if (withOurHandler) {
                area.emplace(companionName); // installs the handler
                if (!area->isOpen()) {
                    return PreconditionFailed;
                }
            }
            if (!fault) {
                raise(SIGBUS);
                return 0;
            }
            const int fd = shm_open(("/" + companionName).c_str(), O_RDWR, 0);
            void* view = mmap(nullptr, 80, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (view == MAP_FAILED || ftruncate(fd, 0) != 0) {
                return PreconditionFailed;
            }
            static_cast<volatile unsigned char*>(view)[0] = 1; // not a store of the area's
            return 0;
        });
    };
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "a store into another mapping" : "a SIGBUS sent");
        const int before = provoke(false, fault);
        ASSERT_NE(before, 0) << "a SIGBUS went unnoticed even without our handler";
        ASSERT_NE(before, PreconditionFailed);
        ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0); // as the owner made it
        EXPECT_EQ(provoke(true, fault), before);
        ASSERT_EQ(truncate(("/dev/shm/" + companionName).c_str(), 80), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// A kept mapping and the name it came from: open() keeps the mapping while one look at the name
// finds the object as it was. Every way the object under the name can change between two opens
// must end the keeping at the very next open(), before a write lands.

// Waits (a second at most) until the coarse clock has passed the last change of status of the
// object under `name`: from then on open() keeps its mapping on that one look.
bool PastLastChange(const std::string& name) {
    const std::string path = "/dev/shm/" + name;
    for (int i = 0; i < 1000; ++i) {
        struct stat st {};
        timespec now{};
        if (stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
            return false;
        }
        if (now.tv_sec > st.st_ctim.tv_sec ||
            (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

TEST_F(PublicationTest, KeptMappingEndsWithAnyChangeUnderTheName) {
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t Size = 2648; // one page
    enum class Change { Removed, Replaced, ShrunkInItsPage, Grown, WriteProtected, SymbolicLink };
    const std::pair<Change, const char*> changes[] = {
        {Change::Removed, "removed"},
        {Change::Replaced, "replaced by another object of the same size"},
        {Change::ShrunkInItsPage, "shrunk within its page"},
        {Change::Grown, "grown by a page"},
        {Change::WriteProtected, "write-protected for everybody"},
        {Change::SymbolicLink, "replaced by a symbolic link to the same object"},
    };
    for (const auto& [change, what] : changes) {
        SCOPED_TRACE(what);
        const std::string path = "/dev/shm/" + companionName;
        companion.emplace(companionName, Size, Owner);
        ASSERT_TRUE(PastLastChange(companionName));
        SharedArea area(companionName);
        ASSERT_TRUE(area.isOpen());
        ASSERT_TRUE(area.write(0, bytes));

        switch (change) {
        case Change::Removed:
            companion.reset();
            EXPECT_FALSE(area.open(companionName));
            break;
        case Change::Replaced: {
            // Made under another name and renamed over the old one, as an atomic replacement.
            const TestArea replacement(companionName + "-new", Size, Owner);
            ASSERT_EQ(rename((path + "-new").c_str(), path.c_str()), 0);
            const Bytes before = companion->snapshot();
            ASSERT_TRUE(area.open(companionName));
            EXPECT_TRUE(area.write(8, bytes));
            EXPECT_TRUE(
                std::equal(std::begin(bytes), std::end(bytes), replacement.bytes().begin() + 8))
                << "the new object was not written";
            EXPECT_EQ(companion->snapshot(), before) << "the old object was written";
            break;
        }
        case Change::ShrunkInItsPage:
            // Past the new end but within the page: a store there does not fault, it would land
            // in the bytes after the end that every mapping of the object sees.
            // (The shrink itself clears them.)
            ASSERT_EQ(truncate(path.c_str(), 200), 0);
            ASSERT_TRUE(area.open(companionName));
            EXPECT_EQ(area.size(), 200u);
            EXPECT_FALSE(area.write(1000, bytes));
            EXPECT_TRUE(AllAre(companion->bytes().subspan(200), 0));
            EXPECT_TRUE(AllAre(companion->tail(), 0));
            EXPECT_EQ(AreaSize(companionName), 200u);
            break;
        case Change::Grown:
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(2 * page)), 0);
            ASSERT_TRUE(area.open(companionName));
            EXPECT_EQ(area.size(), 2 * page);
            EXPECT_TRUE(area.write(page + 8, bytes));
            break;
        case Change::WriteProtected:
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
            EXPECT_FALSE(area.open(companionName));
            EXPECT_EQ(AreaMappingsHere(companionName), 1) << "only the test's own view is left";
            break;
        case Change::SymbolicLink:
            ASSERT_EQ(link(path.c_str(), (path + "-kept").c_str()), 0);
            ASSERT_EQ(symlink((path + "-kept").c_str(), (path + "-link").c_str()), 0);
            ASSERT_EQ(rename((path + "-link").c_str(), path.c_str()), 0);
            EXPECT_FALSE(area.open(companionName));
            unlink((path + "-kept").c_str());
            break;
        }
        area.release();
        companion.reset();
        companionName = UniqueAreaName("companion");
    }
}

// Our right to write taken away without a write permission bit going: the object given to
// another owner, or an access list that lets us read only (the bits stay 0666). Only the time of
// the last change of status shows the access list; it must show it too when the list comes in
// the same clock tick as the change before it (coarse timestamps cannot tell them apart then).
TEST_F(PublicationTest, KeptMappingEndsWhenWeMayNoLongerWrite) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to be another user and the owner in turn";
    }
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    enum class Change { Owner, AccessList };
    struct Case {
        const char* what;
        Change change;
        bool pastLastChange; // else the status changes right before our first open
    };
    const Case cases[] = {
        {"given to another owner", Change::Owner, true},
        {"an access list that lets us read only", Change::AccessList, true},
        {"the same, in the clock tick of the change before", Change::AccessList, false},
    };
    constexpr uid_t Us = 65534;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/dev/shm/" + companionName;
        companion.emplace(companionName, 80, Owner, c.change == Change::Owner ? 0600 : 0666);
        if (c.change == Change::Owner) {
            ASSERT_EQ(chown(path.c_str(), Us, Us), 0);
        }
        const int code = InChild([&] {
            // Ourselves as nobody, with root kept as the saved id to act as the owner with.
            if (setgroups(0, nullptr) != 0 || setresgid(Us, Us, 0) != 0 ||
                setresuid(Us, Us, 0) != 0) {
                return CannotDropPrivileges;
            }
            if (c.pastLastChange ? !PastLastChange(companionName)
                                 : seteuid(0) != 0 || chmod(path.c_str(), 0666) != 0 ||
                                       seteuid(Us) != 0) { // a change of status just now
                return PreconditionFailed;
            }
            SharedArea area(companionName);
            if (!area.isOpen() || !area.write(0, bytes)) {
                return PreconditionFailed;
            }
            if (seteuid(0) != 0) {
                return CannotDropPrivileges;
            }
            bool changed = false;
            if (c.change == Change::Owner) {
                changed = chown(path.c_str(), 0, 0) == 0;
            } else {
                // user::rw- user:nobody:r-- group::rw- mask::rw- other::rw-, as the kernel
                // stores an access list (version 2, entries of tag, permissions and id).
                const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
                    std::array<unsigned char, 8> e{};
                    std::memcpy(e.data(), &tag, 2);
                    std::memcpy(e.data() + 2, &perm, 2);
                    std::memcpy(e.data() + 4, &id, 4);
                    return e;
                };
                constexpr std::uint32_t NoId = 0xffffffff;
                std::vector<unsigned char> list{2, 0, 0, 0};
                for (const auto& e :
                     {entry(0x01, 6, NoId), entry(0x02, 4, Us), entry(0x04, 6, NoId),
                      entry(0x10, 6, NoId), entry(0x20, 6, NoId)}) {
                    list.insert(list.end(), e.begin(), e.end());
                }
                changed = setxattr(path.c_str(), "system.posix_acl_access", list.data(),
                                   list.size(), 0) == 0;
            }
            if (seteuid(Us) != 0) {
                return CannotDropPrivileges;
            }
            const int probe = shm_open(("/" + companionName).c_str(), O_RDWR, 0);
            if (!changed || probe >= 0) {
                return PreconditionFailed; // the change did not take our right to write
            }
            return area.open(companionName) || area.write(8, bytes) ? 1 : 0;
        });
        if (code == PreconditionFailed && c.change == Change::AccessList) {
            GTEST_SKIP() << "no access lists on shared areas here";
        }
        ASSERT_NE(code, CannotDropPrivileges);
        ASSERT_NE(code, PreconditionFailed);
        EXPECT_EQ(code, 0) << "1: still written after we lost the right to write";
        EXPECT_TRUE(AllAre(companion->bytes().subspan(8), Owner));
        companion.reset();
        companionName = UniqueAreaName("companion");
    }
}

// A lease needs the object open for writing nowhere, and our kept mapping is a writer: while we
// keep it, the owner's lease is refused; one taken while we keep none makes the next open() fail
// at once (never wait).
TEST_F(PublicationTest, KeptMappingAndTheOwnersLeaseExcludeEachOther) {
    const std::string path = "/dev/shm/" + companionName;
    // No view of the test's own: it would be a writer too.
    const int made = shm_open(("/" + companionName).c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(ftruncate(made, 80), 0);
    close(made);
    const int code = InChild([&] {
        signal(SIGIO, SIG_IGN); // the holder hears of a break by SIGIO
        if (!PastLastChange(companionName)) {
            return PreconditionFailed;
        }
        SharedArea area(companionName);
        const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!area.isOpen() || holder < 0) {
            return PreconditionFailed;
        }
        if (fcntl(holder, F_SETLEASE, F_RDLCK) == 0 || errno != EAGAIN) {
            return 1; // a lease beside our mapping
        }
        area.release();
        if (fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
            return PreconditionFailed;
        }
        return area.open(companionName) ? 2 : 0;
    });
    shm_unlink(("/" + companionName).c_str());
    if (code == PreconditionFailed) {
        GTEST_SKIP() << "no lease can be taken on a shared area here";
    }
    EXPECT_EQ(code, 0) << "1: the owner took a lease while we kept our mapping, 2: the leased "
                          "area was opened";
}

} // namespace
