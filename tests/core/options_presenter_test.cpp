// The misc options dialog's logic through a fake window: what it opens with, the track bar and
// the boxes, Apply, OK and Cancel, and a refused write of the settings file.

#include "core/forms/options_presenter.h"
#include "core/program_state.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "support/fake_form_view.h"
#include "support/fakes.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OptionsPresenterTest : public ::testing::Test {
protected:
    // view and readTemp are declared before presenter, so both are built before the presenter is
    // constructed from them.
    OptionsPresenterTest() : view(OptionsFormTable()), presenter(view, readTemp) {
        ResetProgramState();
        // Routes the fake window's events to the presenter by control name, so that click and
        // scroll drive presenter.Event.
        view.events = [this](std::string_view name) { presenter.Event(name); };
    }
    // TimeMess, Mini and ShowWarning are program-wide, so they are reset again to keep one test's
    // values out of the next.
    ~OptionsPresenterTest() override { ResetProgramState(); }

    // Sets the globals and the readout interval as the program would have them when the dialog
    // opens: timeMess 30 gives 30000 ms.
    void open(uint16_t timeMess, bool mini = false, bool warning = false) {
        TimeMess = timeMess;
        Mini = mini;
        ShowWarning = warning;
        readTemp.ms = timeMess * 1000u;
        presenter.FormCreate();
    }
    // -1000 stands for a missing key, apart from any value the dialog writes.
    static int stored(const char* key) { return SettingsFile().GetInteger("Options", key, -1000); }

    WorkDir dir;
    // open overwrites ms, so the 5000 here only holds until a test opens the dialog.
    FakeTimer readTemp{5000, true};
    FakeFormView view;
    OptionsPresenter presenter;
};

struct Opening {
    uint16_t timeMess;
    int position;
    const char* text;
};

class OptionsOpeningTest : public OptionsPresenterTest,
                           public ::testing::WithParamInterface<Opening> {};

// The caption shows TimeMess itself while the bar stays at its first position; otherwise the
// position times five. The bar keeps within 1 to 12.
TEST_P(OptionsOpeningTest, OpensWithTheIntervalAndApplyDisabled) {
    open(GetParam().timeMess, true, false);
    EXPECT_EQ(view.position("trbTimeMess"), GetParam().position);
    EXPECT_EQ(view.text("lblTimeMess"), GetParam().text);
    EXPECT_TRUE(view.checked("cbxMini"));
    EXPECT_FALSE(view.checked("cbxShowWarning"));
    EXPECT_FALSE(view.enabled("btnApply"));
    EXPECT_EQ(view.focus, "btnOK"); // first in the tab order
    EXPECT_TRUE(view.reports.empty());
    EXPECT_FALSE(dir.hasSettings()); // opening writes nothing
}

// The bar position is TimeMess divided by five, truncated, then kept within 1 to 12. So 12 gives 2
// and the caption 10; 7 gives 1 and keeps its own 7; 0 gives 0, which is raised to 1; 65 gives 13,
// which is cut to 12 and shown as 60.
INSTANTIATE_TEST_SUITE_P(Intervals, OptionsOpeningTest,
                         ::testing::Values(Opening{30, 6, "Readout interval: 30 seconds."},
                                           Opening{7, 1, "Readout interval: 7 seconds."},
                                           Opening{12, 2, "Readout interval: 10 seconds."},
                                           Opening{0, 1, "Readout interval: 0 seconds."},
                                           Opening{3, 1, "Readout interval: 3 seconds."},
                                           Opening{60, 12, "Readout interval: 60 seconds."},
                                           Opening{65, 12, "Readout interval: 60 seconds."},
                                           Opening{65535, 12, "Readout interval: 60 seconds."}));

TEST_F(OptionsPresenterTest, EveryChangeEnablesApplyAndTheBarRewritesTheText) {
    open(30);
    view.scroll("trbTimeMess", 6); // a scroll that leaves the position counts too
    EXPECT_TRUE(view.enabled("btnApply"));
    view.click("btnApply");
    EXPECT_FALSE(view.enabled("btnApply"));
    view.scroll("trbTimeMess", 12);
    EXPECT_EQ(view.text("lblTimeMess"), "Readout interval: 60 seconds.");
    EXPECT_TRUE(view.enabled("btnApply"));
    // Apply is pressed before each box so that only that box's click can have enabled it again.
    for (const char* box : {"cbxMini", "cbxShowWarning"}) {
        view.click("btnApply");
        ASSERT_FALSE(view.enabled("btnApply"));
        view.click(box);
        EXPECT_TRUE(view.enabled("btnApply")) << box;
    }
}

TEST_F(OptionsPresenterTest, ApplyTakesTheValuesRearmsTheTimerAndSaves) {
    open(30);
    view.scroll("trbTimeMess", 12);
    view.click("cbxMini");
    view.click("cbxShowWarning");
    view.click("btnApply");
    EXPECT_EQ(TimeMess, 60);
    // Position 12 gives 60 seconds, and the timer gets 60000 ms.
    EXPECT_EQ(readTemp.interval(), 60000u);
    EXPECT_TRUE(Mini);
    EXPECT_TRUE(ShowWarning);
    EXPECT_EQ(stored("TimeMess"), 60);
    EXPECT_EQ(stored("Mini"), 1);
    EXPECT_EQ(stored("ShowWarning"), 1);
    // Apply saves but leaves the dialog open; only Cancel closes it here.
    EXPECT_EQ(view.closes, 0);
    // Cancel afterwards takes nothing back.
    view.click("btnCancel");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(TimeMess, 60);
    EXPECT_EQ(stored("TimeMess"), 60);
}

TEST_F(OptionsPresenterTest, OkAppliesEvenWithApplyDisabledAndCloses) {
    // The shown 7 is not a bar position, so OK stores position 1 times five, 5 seconds, even
    // though nothing was changed.
    open(7, false, true); // from an edited file: the bar stands at 1
    ASSERT_FALSE(view.enabled("btnApply"));
    view.click("btnOK");
    EXPECT_EQ(TimeMess, 5);
    EXPECT_EQ(readTemp.interval(), 5000u);
    // Keys are written in the order TimeMess, Mini, ShowWarning, with the boxes as 0 or 1.
    EXPECT_EQ(dir.settingsText(), AsNewFile("[Options]\nTimeMess=5\nMini=0\nShowWarning=1\n"));
    EXPECT_EQ(view.closes, 1);
}

TEST_F(OptionsPresenterTest, ApplyStartsAReadoutTimerThatHadNoInterval) {
    open(0);
    ASSERT_EQ(readTemp.interval(), 0u);
    view.click("btnOK");
    // An interval of 0 at opening is replaced by the bar's 5 seconds, and the timer is enabled.
    EXPECT_EQ(readTemp.interval(), 5000u);
    EXPECT_TRUE(readTemp.enabled());
}

TEST_F(OptionsPresenterTest, CancelTakesNothing) {
    open(30, false, false);
    view.scroll("trbTimeMess", 2);
    view.click("cbxMini");
    view.click("btnCancel");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(TimeMess, 30);
    EXPECT_FALSE(Mini);
    EXPECT_EQ(readTemp.interval(), 30000u);
    // Cancel writes no settings file at all.
    EXPECT_FALSE(dir.hasSettings());
}

TEST_F(OptionsPresenterTest, RefusedWriteIsReportedAndOkLeavesTheDialogOpen) {
    dir.writeSettings("[Options]\nTimeMess=30\n");
    dir.makeReadOnly();
    // Keeps the directory unwritable even for a process that could otherwise override file
    // permissions.
    WithoutDacOverride readOnlyForRootToo;
    open(30);
    view.scroll("trbTimeMess", 4);
    view.click("btnOK");
    ASSERT_EQ(view.reports, std::vector<std::string>{"Unable to write to .\\Quelmor.ini"});
    // Taken before the write: the value, the timer; Apply already disabled; not closed.
    EXPECT_EQ(TimeMess, 20);
    EXPECT_EQ(readTemp.interval(), 20000u);
    EXPECT_FALSE(view.enabled("btnApply"));
    EXPECT_EQ(view.closes, 0);
    // The refused write leaves the old file exactly as it was.
    EXPECT_EQ(dir.settingsText(), "[Options]\nTimeMess=30\n");
}

} // namespace
