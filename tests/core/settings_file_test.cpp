// The settings file on disk: defaults for what is missing, writes that keep the file's mode and
// link, refusals that leave everything as it was, and the directory's lock.
#include "core/settings/profile_file.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "platform/atomic_file.h"
#include "platform/termination_signals.h"
#include "support/settings_fixture.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// The settings file on disk

TEST_F(SettingsFileTest, MissingFileReadsAsDefaultsAndIsNotCreated) {
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 5);
    EXPECT_TRUE(file.GetBoolean("Options", "Mini", true));
    EXPECT_FALSE(file.GetBoolean("Options", "Mini", false));
    EXPECT_EQ(file.GetFloat("Sensors", "a1", 0.25), 0.25);
    EXPECT_TRUE(entries().empty());
}

TEST_F(SettingsFileTest, TypedReadsTakeTheDefaultForTextsThatDoNotConvert) {
    WriteBytes(SettingsFileName, "[S]\ni=abc\nb=yes\nf=1,5\nempty=\nbig=1E400\nhuge=1E5000\n"
                                 "ok=-12\nt=-3\nh=$10\nx=2.5E-3\n");
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("S", "i", 9), 9);
    EXPECT_EQ(file.GetInteger("S", "ok", 9), -12);
    EXPECT_EQ(file.GetInteger("S", "h", 9), 16);
    EXPECT_TRUE(file.GetBoolean("S", "b", true));
    EXPECT_FALSE(file.GetBoolean("S", "b", false));
    EXPECT_TRUE(file.GetBoolean("S", "t", false));
    EXPECT_EQ(file.GetFloat("S", "f", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "empty", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "huge", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "x", 7), 2.5e-3);
    EXPECT_EQ(file.GetFloat("S", "ok", 7), -12);
    try {
        file.GetFloat("S", "big", 7);
        ADD_FAILURE() << "1E400 must overflow";
    } catch (const FloatOverflowError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
}

TEST_F(SettingsFileTest, WritesCreateTheFileAndAreSeenByTheNextRead) {
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 5);
    file.PutInteger("Options", "TimeMess", 30);
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 30);
    file.PutBoolean("Options", "Mini", true);
    file.PutFloat("Sensors", "a1", 2.0 / 3.0);
    file.PutInteger("Options", "TimeMess", -7);
    EXPECT_EQ(ReadBytes(SettingsFileName),
              AsNewFile("[Options]\nTimeMess=-7\nMini=1\n[Sensors]\na1=0.666666666666667\n"));
    EXPECT_EQ(file.GetFloat("Sensors", "a1", 0), 0.666666666666667);
    EXPECT_EQ(entries(), std::set<std::string>{SettingsFileName}) << "no temporary file left";
}

// A file that is there keeps the line ends it has, whichever system wrote it; one without any
// yet (empty, or a lone line) takes the host's, as a new file does.
TEST_F(SettingsFileTest, AFileKeepsItsOwnLineEnds) {
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"LF", "[Options]\nTimeMess=5\n", "[Options]\nTimeMess=5\nMini=1\n"},
        {"CR LF", "[Sensors]\r\na1=1\r\n", "[Sensors]\r\na1=1\r\n[Options]\r\nMini=1\r\n"},
        {"empty", "", AsNewFile("[Options]\nMini=1\n")},
        {"one line", "[Options]", AsNewFile("[Options]\nMini=1")},
    };
    for (const auto& c : cases) {
        WriteBytes(SettingsFileName, c.before);
        SettingsFile().PutBoolean("Options", "Mini", true);
        EXPECT_EQ(ReadBytes(SettingsFileName), c.after) << c.what;
    }
}

#ifndef _WIN32
// Modes, links, FIFOs and file size limits are POSIX matters; the Windows refusals (read-only
// attribute, another program holding the file) are tested in tests/windows/.
TEST_F(SettingsFileTest, WriteKeepsTheFileModeAndTheLinkItIsReachedThrough) {
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=5\n");
    ASSERT_EQ(::chmod(SettingsFileName, 0640), 0);
    SettingsFile().PutInteger("Options", "TimeMess", 6);
    struct stat st {};
    ASSERT_EQ(::stat(SettingsFileName, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::create_directory("real");
    fs::rename(SettingsFileName, "real/shared.ini");
    fs::create_symlink("real/shared.ini", SettingsFileName);
    SettingsFile().PutInteger("Options", "TimeMess", 7);
    EXPECT_TRUE(fs::is_symlink(SettingsFileName));
    EXPECT_EQ(ReadBytes("real/shared.ini"), "[Options]\nTimeMess=7\n");
}

#endif

TEST_F(SettingsFileTest, WriteClearsTemporaryFilesOfWritersThatDied) {
    WriteBytes(".Quelmor.ini.tmp-a1B2c3", "[Options]\nTimeMess=1\n");
    WriteBytes(".Quelmor.ini.tmp-a1B2c3-mine", "not ours");
    WriteBytes(".other.ini.tmp-a1B2c3", "not ours");
    SettingsFile().PutInteger("Options", "TimeMess", 2);
    EXPECT_EQ(entries(), (std::set<std::string>{SettingsFileName, ".Quelmor.ini.tmp-a1B2c3-mine",
                                                ".other.ini.tmp-a1B2c3"}));
}

#ifndef _WIN32
// Everything under the current directory: each path with its type and, for files, its bytes.
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status st = it->symlink_status();
        std::string& entry = tree[it->path().string()];
        if (fs::is_symlink(st)) {
            entry = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(st)) {
            entry = "file " + ReadBytes(it->path());
        } else {
            entry = "type " + std::to_string(static_cast<int>(st.type()));
        }
    }
    return tree;
}

// Ways to make the settings file unwritable. The permission bits count even for root, whom the
// system itself would let through; the other cases fail in the system's own calls.
struct RefusalCase {
    const char* what;
    const char* path;
    std::function<void()> setUp;
    std::function<void()> tearDown;
    int32_t readBack; // what the refused file still reads as (9: nothing readable)
};

TEST_F(SettingsFileTest, RefusedWriteRaisesAndLeavesEverythingAsItWas) {
    const std::string old = "; mine\r\n[Options]\r\nTimeMess=5\r\n";
    const auto nothing = [] {};
    const RefusalCase cases[] = {
        {"read-only file", SettingsFileName, [] { ::chmod(SettingsFileName, 0444); },
         [] { ::chmod(SettingsFileName, 0644); }, 5},
        {"read-only directory", SettingsFileName, [] { ::chmod(".", 0555); },
         [] { ::chmod(".", 0755); }, 5},
        {"file in a read-only directory", "sub/Quelmor.ini",
         [] {
             fs::create_directory("sub");
             fs::copy_file(SettingsFileName, "sub/Quelmor.ini");
             ::chmod("sub", 0500);
         },
         [] { ::chmod("sub", 0755); }, 5},
        {"directory in the file's place", "dir.ini", [] { fs::create_directory("dir.ini"); },
         nothing, 9},
        {"FIFO in the file's place", "fifo.ini", [] { ::mkfifo("fifo.ini", 0644); }, nothing, 9},
        {"missing directory", "missing/Quelmor.ini", nothing, nothing, 9},
        {"link to nowhere", "dangling.ini",
         [] { fs::create_symlink("nowhere/x.ini", "dangling.ini"); }, nothing, 9},
        // The new file cannot be written whole: fails after the temporary file exists.
        {"file size limit", SettingsFileName,
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 16;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         5},
    };
    for (const RefusalCase& c : cases) {
        WriteBytes(SettingsFileName, old);
        c.setUp();
        const auto before = snapshot();
        SettingsFile file(c.path);
        try {
            file.PutInteger("Options", "TimeMess", 6);
            ADD_FAILURE() << c.what << ": the write went through";
        } catch (const SettingsWriteError& e) {
            EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini") << c.what;
        }
        EXPECT_THROW(file.PutFloat("Sensors", "a1", 1), SettingsWriteError) << c.what;
        EXPECT_EQ(file.GetInteger("Options", "TimeMess", 9), c.readBack) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        c.tearDown();
        fs::remove_all("sub");
        fs::remove_all("dir.ini");
        fs::remove("fifo.ini");
        fs::remove("dangling.ini");
    }
}
#endif

#ifndef _WIN32
// The directory lock and the termination signals are POSIX's; the Windows layer has tests of
// its own.
// Another process (or a stopped second copy) holding the directory's lock: the write waits a
// bounded while, then is refused like any other write that cannot be done, and goes through
// once the lock is free again. The lock here is held through a descriptor of our own, which
// flock treats like another process's.
TEST_F(SettingsFileTest, HeldLockRefusesTheWriteAfterABoundedWait) {
    const std::string old = "[Options]\nTimeMess=5\n";
    WriteBytes(SettingsFileName, old);
    const int held = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SettingsFile file;
    try {
        file.PutInteger("Options", "TimeMess", 6);
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const SettingsWriteError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini");
    }
    EXPECT_EQ(ReadBytes(SettingsFileName), old);
    EXPECT_EQ(entries(), std::set<std::string>{SettingsFileName});
    ::close(held);
    file.PutInteger("Options", "TimeMess", 6);
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=6\n");
}

// A request to end the program (SIGTERM here) ends the wait for a held lock at once, however
// long the wait might still be, whether it came before the write or during the wait; the write
// is refused and the request stays pending for the event loop. A free lock is taken all the same. A
// wait of an hour stands for "as long as it takes": only the request can end these calls (ctest's
// time limit guards them).
TEST_F(SettingsFileTest, TerminationRequestEndsTheWaitForALock) {
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=5\n");
    const int held = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_GE(TerminationSignals::Install(), 0);
    const auto edit = [](const std::string&) { return std::string("[Options]\nTimeMess=7\n"); };
    for (const bool duringTheWait : {false, true}) {
        SCOPED_TRACE(duringTheWait ? "request during the wait" : "request before the write");
        std::thread sender;
        if (duringTheWait) {
            sender = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::kill(::getpid(), SIGTERM);
            });
        } else {
            ::kill(::getpid(), SIGTERM);
        }
        EXPECT_FALSE(
            ReplaceFileLocked(SettingsFileName, edit, MaxProfileFileSize, std::chrono::hours(1)));
        if (sender.joinable()) {
            sender.join();
        }
        EXPECT_TRUE(TerminationSignals::Pending()) << "the request was taken";
        EXPECT_EQ(TerminationSignals::Take(), SIGTERM);
        EXPECT_FALSE(TerminationSignals::Pending());
    }
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=5\n");

    // With nobody holding the lock a pending request changes nothing: the write goes through.
    ::close(held);
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(ReplaceFileLocked(SettingsFileName, edit, MaxProfileFileSize));
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=7\n");
    EXPECT_EQ(TerminationSignals::Take(), SIGTERM);
    TerminationSignals::Uninstall();
}
#endif

} // namespace
