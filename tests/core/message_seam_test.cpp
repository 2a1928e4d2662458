// The message seam: answers queued by a test stand in for the user, and the messages asked for
// are kept only while a test has asked for them.
#include "core/forms/message_seam.h"

#include <gtest/gtest.h>

namespace {

class MessageSeamTest : public ::testing::Test {
protected:
    void SetUp() override { MessageSeam::Reset(); }
    void TearDown() override { MessageSeam::Reset(); }
};

TEST_F(MessageSeamTest, KeepsNothingUntilATestRecords) {
    EXPECT_EQ(MessageSeam::Ask(ErrorReportMessage("before")), std::nullopt);
    EXPECT_TRUE(MessageSeam::Asked().empty());

    MessageSeam::Record();
    MessageSeam::AnswerNext(MessageAnswer::Cancel);
    EXPECT_EQ(MessageSeam::Ask(ErrorReportMessage("first")), MessageAnswer::Cancel);
    EXPECT_EQ(MessageSeam::Ask(ErrorReportMessage("second")), std::nullopt);
    ASSERT_EQ(MessageSeam::Asked().size(), 2U);
    EXPECT_EQ(MessageSeam::Asked()[0].text, "first");
    EXPECT_EQ(MessageSeam::Asked()[1].text, "second");

    MessageSeam::Reset();
    MessageSeam::Ask(ErrorReportMessage("after"));
    EXPECT_TRUE(MessageSeam::Asked().empty()) << "Reset ends the recording";
}

TEST_F(MessageSeamTest, TheHookSeesEveryMessageWithoutRecording) {
    int seen = 0;
    MessageSeam::OnAsked([&](const Message&) { ++seen; });
    MessageSeam::Ask(ErrorReportMessage("one"));
    MessageSeam::Ask(ErrorReportMessage("two"));
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(MessageSeam::Asked().empty());
}

} // namespace
