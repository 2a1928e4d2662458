// The settings file under a writer that is killed mid-write and under two writing processes.
#include "core/settings/settings_file.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Counters a child shares with the test: the value it is writing and the last one written.
struct Progress {
    std::atomic<int64_t> started{0};
    std::atomic<int64_t> done{0};
};

// A kill leaves the page cache as it was, so what these tests show does not depend on the
// disk; on tmpfs a write takes microseconds instead of the tens of milliseconds of two fsyncs
// on a disk, and the kills land in every step of many writes instead of in one fsync.
std::filesystem::path fastTempBase() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

template <class T> T* sharedObject() {
    void* mem =
        ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        throw std::runtime_error("mmap failed");
    }
    return new (mem) T{};
}

// Runs body in a child process that ends without returning into the test program.
template <class F> pid_t spawn(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            body();
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The file as the test writes it: everything but the counter's value is fixed.
struct Layout {
    std::string head;
    std::string tail;

    // The counter when the file is exactly head, digits, tail; nothing for anything else.
    std::optional<int64_t> counter(const std::string& file) const {
        if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
            file.compare(file.size() - tail.size(), tail.size(), tail) != 0) {
            return std::nullopt;
        }
        const std::string digits =
            file.substr(head.size(), file.size() - head.size() - tail.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12) {
            return std::nullopt;
        }
        return std::stoll(digits);
    }
};

TEST(SettingsFault, KilledWriterLeavesTheOldOrTheNewFile) {
    WorkDir dir(fastTempBase());
    // Large enough that a write takes a while and a kill lands in the middle of one.
    Layout layout;
    layout.head = "; kept by hand\r\n[Before]\r\n";
    for (int i = 0; i < 2000; ++i) {
        layout.head += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    layout.head += "[Options]\r\nCounter=";
    layout.tail = "\r\n[After]\r\n";
    for (int i = 0; i < 2000; ++i) {
        layout.tail += "Other" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
    }
    WriteBytes(SettingsFileName, layout.head + "0" + layout.tail);

    Progress* progress = sharedObject<Progress>();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    constexpr int Rounds = 300;
    int interrupted = 0;
    int reads = 0;
    for (int round = 0; round < Rounds; ++round) {
        const int64_t before = progress->done;
        const pid_t pid = spawn([progress] {
            SettingsFile file;
            for (int64_t v = progress->done + 1;; ++v) {
                progress->started = v;
                file.PutInteger("Options", "Counter", static_cast<int32_t>(v));
                progress->done = v;
            }
        });
        ASSERT_GT(pid, 0);

        // The kill comes at a random moment after the child has begun to write. Readers take
        // no lock: whatever they see meanwhile must be whole.
        const auto started = std::chrono::steady_clock::now();
        while (progress->started == before &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
            std::this_thread::yield();
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs(rng));
        do {
            const auto seen = layout.counter(ReadBytes(SettingsFileName));
            ++reads;
            ASSERT_TRUE(seen.has_value()) << "round " << round << ": a torn file was read";
            EXPECT_GE(*seen, before);
            EXPECT_LE(*seen, progress->started.load());
        } while (std::chrono::steady_clock::now() < deadline);

        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        const int64_t writing = progress->started;
        const int64_t done = progress->done;
        const auto left = layout.counter(ReadBytes(SettingsFileName));
        ASSERT_TRUE(left.has_value()) << "round " << round << ": the kill left a torn file";
        EXPECT_TRUE(*left == done || *left == writing)
            << "round " << round << ": " << *left << " is neither the old value " << done
            << " nor the new one " << writing;
        if (writing != done) {
            ++interrupted;
        }
        progress->started = progress->done = *left;
        // At most the dead writer's own temporary file lies about; the next writer removes it.
        EXPECT_LE(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
    }
    // Without kills in the middle of writes the test would show nothing.
    EXPECT_GE(interrupted, Rounds / 10) << "kills that interrupted a write: " << interrupted;
    EXPECT_GT(progress->done.load(), Rounds / 10) << "too few writes went through";
    std::cout << "[          ] " << interrupted << " of " << Rounds
              << " kills hit a write in progress; " << reads << " reads, " << progress->done
              << " writes\n";

    SettingsFile().PutInteger("Options", "Counter", 1);
    EXPECT_EQ(ReadBytes(SettingsFileName), layout.head + "1" + layout.tail);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
        << "temporary files of killed writers are cleared by the next write";
}

TEST(SettingsFault, TwoWritersLoseNoUpdate) {
    WorkDir dir(fastTempBase());
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=5\n");
    constexpr int Writes = 500;

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = spawn([w, &gate] {
            ::close(gate[1]);
            char c;
            // Both start together when the test closes the pipe.
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            SettingsFile file;
            const std::string me = std::to_string(w + 1);
            for (int j = 1; j <= Writes; ++j) {
                // A new key each time: a write based on a stale copy of the file would drop
                // the other writer's latest key.
                file.PutInteger("Sensors", "W" + me + "_" + std::to_string(j), j);
                file.PutInteger("Writer" + me, "Count", j);
            }
        });
        ASSERT_GT(pids[w], 0);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : pids) {
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    SettingsFile file;
    int lost = 0;
    for (int w = 1; w <= 2; ++w) {
        const std::string me = std::to_string(w);
        for (int j = 1; j <= Writes; ++j) {
            if (file.GetInteger("Sensors", "W" + me + "_" + std::to_string(j), 0) != j) {
                ++lost;
            }
        }
        EXPECT_EQ(file.GetInteger("Writer" + me, "Count", 0), Writes);
    }
    EXPECT_EQ(lost, 0) << "key updates lost";
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 0), 5);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

} // namespace
