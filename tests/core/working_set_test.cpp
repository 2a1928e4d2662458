// The heap trim after every sample hands freed heap back to the system: the first time, and
// again after the same room was used and freed once more.

#include "platform/working_set.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELMOR_ASAN
#endif
#endif

namespace {

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(WorkingSet, FreedHeapGoesBackEachTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(QUELMOR_ASAN)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    constexpr std::size_t Block =
        std::size_t{64} * 1024;         // below the allocator's mmap threshold: heap
    constexpr std::size_t Blocks = 512; // 32 MiB
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t i = 0; i < Blocks; ++i) {
            blocks.emplace_back(new char[Block]);
            std::memset(blocks.back().get(), round + 1, Block);
        }
        // A block after them keeps the heap's top where it is: only advising the kernel of the
        // free pages inside the heap gives them back.
        const std::unique_ptr<char[]> guard(new char[Block]);
        std::memset(guard.get(), 1, Block);
        blocks.clear();
        const std::size_t before = ResidentBytes();
        TrimWorkingSet();
        const std::size_t after = ResidentBytes();
        EXPECT_GE(before, after + (std::size_t{16} << 20))
            << "round " << round << ": " << before << " -> " << after;
    }
}

} // namespace
