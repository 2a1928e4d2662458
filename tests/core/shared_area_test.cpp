// The POSIX shared area as the host sees it: writes only within the size it found, and a store
// that an owner's shrink makes fault is caught, resizes nothing and lets the area go.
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

} // namespace
