// The calibration dialog's logic through a fake window: what it opens with, the rule that
// enables the point buttons, capturing the points, Finish (with its message and a failed
// solve) and Cancel.

#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "core/forms/kali_presenter.h"
#include "core/program_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings_file.h"
#include "support/fake_form_view.h"
#include "support/work_dir.h"
#include "thermistor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class KaliPresenterTest : public ::testing::Test {
protected:
    explicit KaliPresenterTest(char separator = '.') : view(KaliFormTable()), presenter(view) {
        ResetProgramState();
        DecimalSeparator = separator; // the user's, as the program reads it at start
        view.events = [this](std::string_view name) { presenter.Event(name); };
    }
    ~KaliPresenterTest() override { ResetProgramState(); }

    void setRaw(double r1, double r2, double r3, double r4) {
        Channels[1].Raw = r1;
        Channels[2].Raw = r2;
        Channels[3].Raw = r3;
        Channels[4].Raw = r4;
    }
    // Captures the three points of a 10 kOhm thermistor on channel 2 (readings at 10, 25 and
    // 40 degrees), channel 4 reading the same at every point (no sensor).
    void captureThreePoints() {
        setRaw(100, 19900, 300, 400);
        view.click("btnTlow");
        setRaw(110, 10000, 310, 400);
        view.click("btnTmid");
        setRaw(120, 5330, 320, 400);
        view.click("btnThigh");
    }
    std::array<bool, 3> pointButtons() {
        return {view.enabled("btnTlow"), view.enabled("btnTmid"), view.enabled("btnThigh")};
    }

    WorkDir dir;
    FakeFormView view;
    KaliPresenter presenter;
};

TEST_F(KaliPresenterTest, OpensWithTheThreePointsPendingAndLiveRawValues) {
    setRaw(0, 21872.5, 21872.4, 65535);
    TLow = 1;
    LowTaken = MidTaken = true;
    presenter.FormCreate();
    EXPECT_EQ(view.text("edtTlow"), "10");
    EXPECT_EQ(view.text("edtTmid"), "25");
    EXPECT_EQ(view.text("edtThigh"), "40");
    EXPECT_EQ(TLow, 10.0);
    EXPECT_EQ(TMid, 25.0);
    EXPECT_EQ(THigh, 40.0);
    EXPECT_FALSE(LowTaken || MidTaken || HighTaken);
    for (const char* button : {"btnTlow", "btnTmid", "btnThigh"}) {
        EXPECT_TRUE(view.enabled(button)) << button;
        EXPECT_TRUE(view.control(button).bold) << button;
    }
    EXPECT_FALSE(view.enabled("btnOK"));
    // Finish is disabled: the first in the tab order that can take the focus is cbx1.
    EXPECT_EQ(view.focus, "cbx1");
    // Halves away from zero, no decimals.
    EXPECT_EQ(view.text("lblR1"), "Raw data: 0");
    EXPECT_EQ(view.text("lblR2"), "Raw data: 21873");
    EXPECT_EQ(view.text("lblR3"), "Raw data: 21872");
    EXPECT_EQ(view.text("lblR4"), "Raw data: 65535");
    // The raw readings follow the main window's bursts at every tick of tmrR.
    Channels[1].Raw = 12345.6;
    view.tick("tmrR");
    EXPECT_EQ(view.text("lblR1"), "Raw data: 12346");
}

struct Temperatures {
    const char* low;
    const char* mid;
    const char* high;
    bool lowOn, midOn, highOn;
};

class KaliEnableTest : public KaliPresenterTest,
                       public ::testing::WithParamInterface<Temperatures> {};

// Points at least 10 degrees apart, both bounds inclusive; a text that is no number (255
// included) disables its own button and takes part as 255.
TEST_P(KaliEnableTest, PointButtonsFollowTheTemperatures) {
    const Temperatures& t = GetParam();
    presenter.FormCreate();
    view.type("edtTlow", t.low);
    view.type("edtTmid", t.mid);
    view.type("edtThigh", t.high);
    EXPECT_EQ(pointButtons(), (std::array<bool, 3>{t.lowOn, t.midOn, t.highOn}))
        << t.low << " / " << t.mid << " / " << t.high;
    EXPECT_TRUE(view.reports.empty());
    EXPECT_TRUE(view.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Rule, KaliEnableTest,
                         ::testing::Values(Temperatures{"15", "25", "35", true, true, true},
                                           Temperatures{"16", "25", "40", false, false, false},
                                           Temperatures{"10", "30.5", "40", false, false, false},
                                           Temperatures{"10", "25", "", true, true, false},
                                           Temperatures{"10", "245", "", true, true, false},
                                           Temperatures{"10", "245.5", "", false, false, false},
                                           Temperatures{"", "25", "40", false, false, false},
                                           Temperatures{"", "265", "275", false, true, true},
                                           Temperatures{"10", "25", "255", true, true, false},
                                           Temperatures{"10", "25", "1e400", true, true, false},
                                           Temperatures{"10", "25", "40,0", true, true, false},
                                           Temperatures{"-40.5", "-30.5", "-20.5", true, true,
                                                        true}));

TEST_F(KaliPresenterTest, FinishIsEnabledOnceAllThreePointsAreCaptured) {
    presenter.FormCreate();
    view.click("btnTlow");
    view.click("btnTlow");
    EXPECT_FALSE(view.enabled("btnOK")); // low twice is not three points
    EXPECT_FALSE(view.control("btnTlow").bold);
    view.click("btnThigh");
    EXPECT_FALSE(view.enabled("btnOK"));
    view.click("btnTmid");
    EXPECT_TRUE(view.enabled("btnOK"));

    // A changed temperature makes its point pending again; pressing it again suffices.
    view.type("edtTmid", "26");
    EXPECT_TRUE(view.control("btnTmid").bold);
    EXPECT_FALSE(view.control("btnTlow").bold);
    EXPECT_FALSE(MidTaken);
    EXPECT_FALSE(view.enabled("btnOK"));
    view.click("btnTmid");
    EXPECT_TRUE(view.enabled("btnOK"));
    EXPECT_EQ(TMid, 26.0);
}

TEST_F(KaliPresenterTest, EachPointCapturesEveryChannel) {
    presenter.FormCreate();
    captureThreePoints();
    EXPECT_EQ(CalPoints[1].RLow, 100);
    EXPECT_EQ(CalPoints[1].RMid, 110);
    EXPECT_EQ(CalPoints[1].RHigh, 120);
    EXPECT_EQ(CalPoints[2].RLow, 19900);
    EXPECT_EQ(CalPoints[2].RMid, 10000);
    EXPECT_EQ(CalPoints[2].RHigh, 5330);
    EXPECT_EQ(CalPoints[4].RHigh, 400);
}

TEST_F(KaliPresenterTest, FinishSolvesTheTickedChannelsSavesAllAndCloses) {
    presenter.FormCreate();
    Channels[1].A = 1.5;
    Channels[2].Count = 7;
    captureThreePoints();
    view.click("cbx2");
    ASSERT_TRUE(view.click("btnOK"));
    EXPECT_NEAR(Channels[2].A, TenKiloOhmA, 1e-7);
    EXPECT_NEAR(Channels[2].B, TenKiloOhmB, 1e-8);
    EXPECT_NEAR(Channels[2].C, TenKiloOhmC, 1e-11);
    EXPECT_EQ(Channels[2].Count, 7); // statistics are left alone
    EXPECT_EQ(Channels[1].A, 1.5);   // not ticked
    SettingsFile file;
    EXPECT_EQ(file.GetFloat("Sensors", "a1", 0), 1.5);
    // Written in the 15-digit text form.
    EXPECT_EQ(FormatGeneral(file.GetFloat("Sensors", "c2", 0), '.'),
              FormatGeneral(Channels[2].C, '.'));
    EXPECT_EQ(file.GetFloat("Sensors", "c4", -1), 0.0);
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(KaliPresenterTest, FinishWithoutATickedChannelAsksAndStaysOpen) {
    presenter.FormCreate();
    captureThreePoints();
    view.click("btnOK");
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, "Quelmor");
    EXPECT_EQ(view.messages[0].text, "Please choose at least one sensor!");
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(view.closes, 0);
    EXPECT_FALSE(dir.hasSettings());
    EXPECT_TRUE(view.enabled("btnOK"));
}

TEST_F(KaliPresenterTest, FailedSolveIsReportedAndWritesNothing) {
    presenter.FormCreate();
    captureThreePoints();
    view.click("cbx2");
    view.click("cbx4"); // the same reading at every point
    view.click("btnOK");
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_FALSE(view.reports[0].empty());
    EXPECT_NEAR(Channels[2].A, 1.1135e-3, 1e-7); // solved before channel 4 failed
    EXPECT_EQ(Channels[4].A, 0.0);
    EXPECT_FALSE(dir.hasSettings());
    EXPECT_EQ(view.closes, 0);
    EXPECT_TRUE(view.enabled("btnOK"));
    // Unticked, Finish goes through.
    view.click("cbx4");
    view.click("btnOK");
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(dir.hasSettings());
}

TEST_F(KaliPresenterTest, CancelChangesNothing) {
    presenter.FormCreate();
    captureThreePoints();
    view.click("cbx2");
    view.click("btnCancel");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(Channels[2].A, 0.0);
    EXPECT_FALSE(dir.hasSettings());
}

class KaliCommaTest : public KaliPresenterTest {
protected:
    KaliCommaTest() : KaliPresenterTest(',') {}
};

TEST_F(KaliCommaTest, TemperaturesUseTheLocaleSeparator) {
    presenter.FormCreate();
    view.type("edtTmid", "20,5");
    EXPECT_EQ(TMid, 20.5);
    EXPECT_EQ(pointButtons(), (std::array<bool, 3>{true, true, true}));
    view.type("edtTmid", "20.5");
    EXPECT_EQ(TMid, InvalidTemp);
    EXPECT_FALSE(view.enabled("btnTmid"));
}

} // namespace
