// The monitor's stderr lines: with the journal's priority prefix only when stderr is the very
// stream that $JOURNAL_STREAM names, plain anywhere else.

#include "journal_line.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(JournalLineTest, ThePrefixGoesOnlyToTheJournalsOwnStream) {
    TempDir dir;
    const int fd = open(dir.file("stream").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int other = open(dir.file("other").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(other, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string dev = std::to_string(st.st_dev);
    const std::string ino = std::to_string(st.st_ino);

    EXPECT_TRUE(IsJournalStream(fd, (dev + ":" + ino).c_str()));
    // Handed on to a file of its own (a redirection under the unit): no longer the stream.
    EXPECT_FALSE(IsJournalStream(other, (dev + ":" + ino).c_str()));
    for (const char* bad : {"", ":", "12", "x:y", " 1:2"}) {
        EXPECT_FALSE(IsJournalStream(fd, bad)) << bad;
    }
    for (const std::string& near : {dev + ":" + ino + "x", dev + ":" + ino + ":1",
                                    dev + ":" + std::to_string(st.st_ino + 1), ":" + ino}) {
        EXPECT_FALSE(IsJournalStream(fd, near.c_str())) << near;
    }
    EXPECT_FALSE(IsJournalStream(fd, nullptr));
    EXPECT_FALSE(IsJournalStream(-1, (dev + ":" + ino).c_str()));
    close(fd);
    close(other);

    EXPECT_EQ(JournalLine(Priority::Warning, "MQTT: no connection", true),
              "<4>quelmor-monitor: MQTT: no connection\n");
    EXPECT_EQ(JournalLine(Priority::Error, "x", true), "<3>quelmor-monitor: x\n");
    EXPECT_EQ(JournalLine(Priority::Debug, "x", true), "<7>quelmor-monitor: x\n");
    EXPECT_EQ(JournalLine(Priority::Warning, "MQTT: no connection", false),
              "quelmor-monitor: MQTT: no connection\n");
}

} // namespace
