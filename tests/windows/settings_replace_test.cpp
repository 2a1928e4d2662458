// The settings file replaced on Windows: under a second writer in another process, under a
// program that holds the file open without delete sharing, and when it is marked read-only.
#include "core/settings/profile_file.h"
#include "core/settings/settings_file.h"
#include "support/work_dir.h"
#include "windows/other_program.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string Old = "; kept\r\n[Options]\r\nTimeMess=5\r\n";

std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Starts a program that holds the settings file open (reading and writing shared, deletion
// not) for the given time, and returns once it has the file.
std::unique_ptr<OtherProgram> HoldFile(int ms) {
    const std::string eventName = UniqueName("held");
    NamedEvent held(eventName);
    auto holder = std::make_unique<OtherProgram>(std::vector<std::string>{
        "hold", (fs::current_path() / SettingsFileName).string(), std::to_string(ms), eventName});
    if (!held.wait()) {
        throw std::runtime_error("the other program did not open the file");
    }
    return holder;
}

class SettingsReplaceTest : public testing::Test {
protected:
    WorkDir dir;
};

TEST_F(SettingsReplaceTest, TwoWritersInTwoProcessesLoseNoKey) {
    WriteBytes(SettingsFileName, Old);
    constexpr int Keys = 40;
    OtherProgram other({"write", SettingsFileName, std::to_string(Keys), "theirs"});
    SettingsFile file;
    for (int i = 0; i < Keys; ++i) {
        file.PutInteger("Sensors", "ours" + std::to_string(i), i);
    }
    ASSERT_EQ(other.exitCode(), 0);
    for (int i = 0; i < Keys; ++i) {
        EXPECT_EQ(file.GetInteger("Sensors", "ours" + std::to_string(i), -1), i);
        EXPECT_EQ(file.GetInteger("Sensors", "theirs" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(ReadBytes(SettingsFileName).substr(0, Old.size()), Old);
    EXPECT_EQ(Entries(), std::set<std::string>{SettingsFileName}) << "no temporary file left";
}

// Someone holding the file for a moment (a scanner, an editor reading it) delays the write.
TEST_F(SettingsReplaceTest, ReaderThatLetsGoSoonOnlyDelaysTheWrite) {
    WriteBytes(SettingsFileName, Old);
    const auto holder = HoldFile(300);
    SettingsFile().PutInteger("Options", "TimeMess", 6);
    EXPECT_EQ(holder->exitCode(), 0);
    EXPECT_EQ(ReadBytes(SettingsFileName), "; kept\r\n[Options]\r\nTimeMess=6\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{SettingsFileName});
}

// Someone holding it for good: after a bounded wait the write is refused with the usual text,
// and the file and folder stay as they were.
TEST_F(SettingsReplaceTest, ReaderThatKeepsTheFileGetsTheWriteRefusedInBoundedTime) {
    WriteBytes(SettingsFileName, Old);
    const auto holder = HoldFile(3000);
    const auto start = std::chrono::steady_clock::now();
    try {
        SettingsFile().PutInteger("Options", "TimeMess", 6);
        ADD_FAILURE() << "the write went through";
    } catch (const SettingsWriteError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini");
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "the refusal waited for the reader";
    EXPECT_EQ(ReadBytes(SettingsFileName), Old);
    EXPECT_EQ(Entries(), std::set<std::string>{SettingsFileName}) << "no temporary file left";
}

TEST_F(SettingsReplaceTest, ReadOnlyFileOrAFolderInItsPlaceIsRefused) {
    WriteBytes(SettingsFileName, Old);
    ASSERT_TRUE(SetFileAttributesA(SettingsFileName, FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(SettingsFile().PutInteger("Options", "TimeMess", 6), SettingsWriteError);
    EXPECT_EQ(ReadBytes(SettingsFileName), Old);
    ASSERT_TRUE(SetFileAttributesA(SettingsFileName, FILE_ATTRIBUTE_NORMAL));

    fs::create_directory("folder.ini");
    EXPECT_THROW(SettingsFile("folder.ini").PutInteger("Options", "TimeMess", 6),
                 SettingsWriteError);
    EXPECT_TRUE(fs::is_directory("folder.ini"));
    EXPECT_THROW(SettingsFile("missing\\Quelmor.ini").PutInteger("Options", "TimeMess", 6),
                 SettingsWriteError);
    EXPECT_EQ(Entries(), (std::set<std::string>{SettingsFileName, "folder.ini"}));
}

// A second writer killed in the middle of its writes while we write too (so that it dies
// holding the lock we wait for, or with its temporary file half written): our writes neither
// wait long nor refuse, what it left is cleared, and every key the file had stays.
TEST_F(SettingsReplaceTest, WriterKilledMidWriteLeavesNoLockAndNoDebris) {
    WriteBytes(SettingsFileName, Old);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        OtherProgram other({"write", SettingsFileName, "100000", "theirs"});
        for (int waited = 0;
             waited < 2000 && ReadBytes(SettingsFileName).find("theirs0=") == std::string::npos;
             ++waited) {
            Sleep(10);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::string failure;
        std::thread ours([&] {
            SettingsFile file;
            while (!stop || written < 5) {
                const auto start = std::chrono::steady_clock::now();
                try {
                    file.PutInteger("Sensors", "ours" + std::to_string(written), written);
                } catch (const SettingsWriteError& e) {
                    failure = e.what();
                    return;
                }
                if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2500)) {
                    failure = "a write waited too long";
                    return;
                }
                ++written;
            }
        });
        Sleep(static_cast<DWORD>(40 + 15 * round));
        other.kill();
        written = 0; // five more writes after the kill
        stop = true;
        ours.join();
        EXPECT_EQ(failure, "");
        SettingsFile file;
        EXPECT_EQ(ReadBytes(SettingsFileName).substr(0, Old.size()), Old);
        EXPECT_EQ(file.GetInteger("Sensors", "ours4", -1), 4);
        EXPECT_EQ(file.GetInteger("Sensors", "theirs0", -1), 0) << "its first write was kept";
        EXPECT_EQ(Entries(), std::set<std::string>{SettingsFileName});
    }
}

// The file can be reached by other spellings of its path: all of them share one lock, so a
// second writer through another spelling loses nothing either.
TEST_F(SettingsReplaceTest, OtherSpellingsOfThePathShareTheLock) {
    WriteBytes(SettingsFileName, Old);
    constexpr int Keys = 25;
    const std::string full = (fs::current_path() / "QUELMOR.INI").string();
    OtherProgram other({"write", full, std::to_string(Keys), "theirs"});
    SettingsFile file(".\\quelmor.ini");
    for (int i = 0; i < Keys; ++i) {
        file.PutInteger("Sensors", "ours" + std::to_string(i), i);
    }
    ASSERT_EQ(other.exitCode(), 0);
    for (int i = 0; i < Keys; ++i) {
        EXPECT_EQ(file.GetInteger("Sensors", "ours" + std::to_string(i), -1), i);
        EXPECT_EQ(file.GetInteger("Sensors", "theirs" + std::to_string(i), -1), i);
    }
}

} // namespace
