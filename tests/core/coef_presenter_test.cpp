// The coefficients dialog's logic through a fake window: the texts it opens with, which texts
// Apply takes (for both decimal separators), OK, Cancel, and a refused write.

#include "core/acquisition/channels.h"
#include "core/forms/coef_presenter.h"
#include "core/program_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "support/fake_form_view.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Listed as A, B, C per channel, so index i is channel i / 3 + 1 and coefficient i % 3, the same
// mapping coefficient() uses. For example, i = 5 is edtC2, channel 2's C.
const char* const EditNames[] = {"edtA1", "edtB1", "edtC1", "edtA2", "edtB2", "edtC2",
                                 "edtA3", "edtB3", "edtC3", "edtA4", "edtB4", "edtC4"};

double& coefficient(int i) {
    TSensorChannel& ch = Channels[i / 3 + 1];
    return i % 3 == 0 ? ch.A : i % 3 == 1 ? ch.B : ch.C;
}

// The twelve keys as written, "" for a key not in the file.
std::vector<std::string> storedKeys() {
    std::vector<std::string> keys;
    SettingsFile file;
    for (int n = 1; n <= ChannelCount; ++n) {
        for (const char* stem : {"a", "b", "c"}) {
            const std::string key = stem + std::to_string(n);
            // -1000 is returned for an absent key. None of the values these tests store equals it,
            // so it marks a missing key.
            const double v = file.GetFloat("Sensors", key, -1000);
            // Formatted with a point whatever DecimalSeparator is, so the comparison does not
            // depend on the separator under test.
            keys.push_back(v == -1000 ? "" : FormatGeneral(v, '.'));
        }
    }
    return keys;
}

class CoefPresenterTest : public ::testing::Test {
protected:
    // The separator parameter lets the comma fixture reuse this setup. The coefficients start
    // distinct, 0.25 to 3.0 in steps of 0.25, so a value left alone can be told from one taken.
    explicit CoefPresenterTest(char separator = '.') : view(CoefFormTable()), presenter(view) {
        ResetProgramState();
        DecimalSeparator = separator; // the user's, as the program reads it at start
        view.events = [this](std::string_view name) { presenter.Event(name); };
        for (int i = 0; i < 12; ++i) {
            coefficient(i) = (i + 1) * 0.25;
        }
    }
    // Resets the globals again so a comma separator does not carry into later tests.
    ~CoefPresenterTest() override { ResetProgramState(); }

    WorkDir dir;
    FakeFormView view;
    CoefPresenter presenter;
};

TEST_F(CoefPresenterTest, OpensWithEveryCoefficientAsTextAndApplyDisabled) {
    Channels[2].B = 2.34567890123456789e-4;
    Channels[4].C = 1E-7;
    presenter.FormCreate();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(view.text(EditNames[i]), FormatGeneral(coefficient(i), '.')) << EditNames[i];
    }
    // Fifteen significant digits: the trailing ...456789 rounds to ...457.
    EXPECT_EQ(view.text("edtB2"), "0.000234567890123457");
    EXPECT_EQ(view.text("edtC4"), "1E-7");
    EXPECT_FALSE(view.enabled("btnApply"));
    EXPECT_EQ(view.focus, "edtA1");
    // Opening the dialog writes no settings file.
    EXPECT_FALSE(dir.hasSettings());
}

TEST_F(CoefPresenterTest, TypingInAnyEditEnablesApply) {
    presenter.FormCreate();
    for (const char* edit : EditNames) {
        // Disabled again before each edit, so each edit must enable Apply by itself.
        view.control("btnApply").enabled = false;
        view.type(edit, "7.5");
        EXPECT_TRUE(view.enabled("btnApply")) << edit;
    }
}

struct Taken {
    const char* text;
    bool taken;
    double value;
};

// One Apply over all twelve edits, each with its own text: each is taken or left on its own,
// the edits keep their texts, and all twelve keys are written either way.
void applyEach(CoefPresenter& presenter, FakeFormView& view, const std::vector<Taken>& cases) {
    presenter.FormCreate();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        view.type(EditNames[i], cases[i].text);
    }
    view.click("btnApply");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int k = static_cast<int>(i);
        // An untaken text leaves the fixture's starting value, (k + 1) × 0.25.
        EXPECT_EQ(coefficient(k), cases[i].taken ? cases[i].value : (k + 1) * 0.25)
            << '"' << cases[i].text << '"';
        EXPECT_EQ(view.text(EditNames[i]), cases[i].text);
    }
    EXPECT_FALSE(view.enabled("btnApply"));
    const std::vector<std::string> keys = storedKeys();
    // All twelve keys are written, unchanged coefficients included.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(keys[static_cast<std::size_t>(i)], FormatGeneral(coefficient(i), '.'))
            << EditNames[i];
    }
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(view.closes, 0);
}

TEST_F(CoefPresenterTest, ApplyTakesTextsThatAreNumbersWithAPoint) {
    // With a point as separator, either exponent case, surrounding spaces and a leading + or - are
    // taken. A comma, grouping, letters, trailing junk, an empty text and 1e400, beyond a double's
    // range, are left.
    applyEach(presenter, view,
              {{"1E-3", true, 0.001},
               {"1e-3", true, 0.001},
               {"  0.001  ", true, 0.001},
               {"-7", true, -7.0},
               {"2.5", true, 2.5},
               {"0,001", false, 0},
               {"", false, 0},
               {"1,000.5", false, 0},
               {"abc", false, 0},
               {"1e400", false, 0},
               {"1.5x", false, 0},
               {"+3", true, 3.0}});
}

class CoefCommaTest : public CoefPresenterTest {
protected:
    CoefCommaTest() : CoefPresenterTest(',') {}
};

TEST_F(CoefCommaTest, ApplyTakesTextsThatAreNumbersWithAComma) {
    // Only the first three edits are typed into. With a comma separator the point form is refused,
    // while the exponent form still reads.
    applyEach(presenter, view, {{"0,5", true, 0.5}, {"0.5", false, 0}, {"1E-3", true, 0.001}});
}

TEST_F(CoefPresenterTest, OkAppliesEvenWithApplyDisabledAndCloses) {
    Channels[1].A = 0.1; // 15 digits: its text reads back as the same double
    presenter.FormCreate();
    ASSERT_FALSE(view.enabled("btnApply"));
    view.click("btnOK");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(storedKeys()[0], "0.1");
    // Index 11 is edtC4, which holds 12 × 0.25 = 3.
    EXPECT_EQ(storedKeys()[11], "3");
}

TEST_F(CoefPresenterTest, CancelTakesNothing) {
    presenter.FormCreate();
    view.type("edtA1", "9");
    view.click("btnCancel");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(Channels[1].A, 0.25);
    // Cancel writes no file and takes no typed value.
    EXPECT_FALSE(dir.hasSettings());
}

TEST_F(CoefPresenterTest, RefusedWriteKeepsTheValuesAndApplyAndTheDialogOpen) {
    dir.writeSettings("[Sensors]\na1=0.25\n");
    dir.makeReadOnly();
    // Keeps the file unwritable even when the tests run as root.
    WithoutDacOverride readOnlyForRootToo;
    presenter.FormCreate();
    view.type("edtA1", "0.5");
    view.click("btnOK");
    // The failed write is reported. Apply stays enabled, the dialog stays open and the file keeps
    // its old text.
    EXPECT_EQ(view.reports, std::vector<std::string>{"Unable to write to .\\Quelmor.ini"});
    EXPECT_EQ(Channels[1].A, 0.5); // taken before the write
    EXPECT_TRUE(view.enabled("btnApply"));
    EXPECT_EQ(view.closes, 0);
    EXPECT_EQ(dir.settingsText(), "[Sensors]\na1=0.25\n");
}

} // namespace
