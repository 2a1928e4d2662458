// The main window's logic through a fake window: start-up from prepared settings files, the
// per-channel switches and sensor numbers, the menu, the sampling cycle's labels, closing with
// and without the exit confirmation, the end of the session, the tray and minimizing.

#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "core/forms/kali_presenter.h"
#include "core/forms/main_presenter.h"
#include "core/forms/manual.h"
#include "core/forms/options_presenter.h"
#include "core/program_state.h"
#include "core/settings/profile_file.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "support/fake_form_view.h"
#include "support/fakes.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string name(const char* stem, int n) {
    return stem + std::to_string(n);
}

class MainPresenterTest : public ::testing::Test {
protected:
    MainPresenterTest() : view(MainFormTable()) { ResetProgramState(); }
    ~MainPresenterTest() override { ResetProgramState(); }

    // Builds the presenter over the fake window and runs the window's creation.
    MainPresenter& create() {
        SamplingCycle::Hooks hooks;
        hooks.publish = [this] {
            ++publishes;
            publishedTemp1 = Channels[1].Temp;
        };
        hooks.trim = [this] { ++trims; };
        presenter = std::make_unique<MainPresenter>(
            view, joystick, MainPresenter::Timers{readVal1, readVal2, readTemp}, hooks);
        view.events = [this](std::string_view control) { presenter->Event(control); };
        view.closePath = [this] { return presenter->RequestClose(); };
        presenter->FormCreate();
        return *presenter;
    }

    void expectRow(int n, bool active) {
        SCOPED_TRACE("channel " + std::to_string(n));
        EXPECT_EQ(view.checked(name("cbxActive", n)), active);
        EXPECT_EQ(Channels[n].Active, active);
        for (const char* stem : {"lblT", "lblR", "lblMBM", "trbMBM"}) {
            EXPECT_EQ(view.enabled(name(stem, n)), active) << stem;
        }
    }
    static int stored(const char* section, const std::string& key) {
        return SettingsFile().GetInteger(section, key, -1000);
    }
    // A burst of the first joystick with both axes at `raw`, tick by tick.
    void burstOfFirstJoystick(uint32_t raw) {
        joystick.device[0] = JoyPosition{raw, raw};
        readVal1.on = true;
        for (int i = 0; i < SamplesPerReading; ++i) {
            view.tick("tmrReadVal1");
        }
    }

    WorkDir dir;
    FakeMainView view;
    FakeJoystick joystick;
    FakeTimer readVal1{10, true};
    FakeTimer readVal2{10, true};
    FakeTimer readTemp{2000, false};
    int publishes = 0;
    int trims = 0;
    double publishedTemp1 = 0;
    std::unique_ptr<MainPresenter> presenter;
};

TEST_F(MainPresenterTest, StartsWithDefaultsWithoutASettingsFile) {
    Channels[2].Temp = 20; // from an earlier run of the window
    create();
    for (int n = 1; n <= ChannelCount; ++n) {
        expectRow(n, false);
        EXPECT_EQ(view.position(name("trbMBM", n)), n + 3);
        EXPECT_EQ(view.text(name("lblMBM", n)), std::to_string(n + 3));
        EXPECT_EQ(view.text(name("lblR", n)), "");
        EXPECT_EQ(view.text(name("lblT", n)), "");
        EXPECT_EQ(Channels[n].Temp, NoValue);
        EXPECT_EQ(Channels[n].TMin, NoValue);
        EXPECT_EQ(Channels[n].TMax, NoValue);
    }
    EXPECT_TRUE(readTemp.enabled());
    EXPECT_EQ(readTemp.interval(), 5000u);
    EXPECT_TRUE(readVal1.enabled() && readVal2.enabled());
    EXPECT_TRUE(view.trayIcon);
    EXPECT_EQ(view.focus, "cbxActive1"); // first in the tab order
    EXPECT_TRUE(view.reports.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(dir.hasSettings()); // a start without active channels writes nothing
}

TEST_F(MainPresenterTest, StartRewritesTheActiveKeysOfActiveChannels) {
    dir.writeSettings("[Options]\nTimeMess=7\n"
                      "[Sensors]\nActive1=0\nActive2=5\nActive4=-1\nMBM2=12\nMBM4=32\n");
    create();
    expectRow(1, false);
    expectRow(2, true);
    expectRow(3, false);
    expectRow(4, true);
    EXPECT_EQ(stored("Sensors", "Active1"), 0);     // inactive: left alone
    EXPECT_EQ(stored("Sensors", "Active2"), 1);     // 5 rewritten as 1
    EXPECT_EQ(stored("Sensors", "Active3"), -1000); // not created
    EXPECT_EQ(stored("Sensors", "Active4"), 1);     // -1 rewritten as 1
    EXPECT_EQ(view.text("lblMBM2"), "12");
    EXPECT_EQ(view.position("trbMBM2"), 12);
    EXPECT_EQ(view.position("trbMBM4"), 32);
    EXPECT_EQ(readTemp.interval(), 7000u);
    EXPECT_TRUE(readTemp.enabled());
}

// A settings file too long to be read starts the program with the defaults, says so once in the
// error report, and is left as it is.
TEST_F(MainPresenterTest, SettingsFileOverTheLimitIsSaidOnceAndLeftAlone) {
    std::string settings = "[Options]\nTimeMess=7\n[Sensors]\nActive1=1\n";
    settings.resize(MaxProfileFileSize + 1, ';');
    dir.writeSettings(settings);
    create();
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.reports[0].rfind(".\\Quelmor.ini is larger than 1048576 bytes", 0), 0u)
        << view.reports[0];
    EXPECT_FALSE(view.checked("cbxActive1"));
    EXPECT_EQ(readTemp.interval(), 5000u);
    EXPECT_TRUE(dir.settingsText() == settings) << "the file changed";
}

TEST_F(MainPresenterTest, ReadoutIntervalZeroArmsNoReadoutTicks) {
    dir.writeSettings("[Options]\nTimeMess=0\n");
    readVal1.on = readVal2.on = false;
    create();
    EXPECT_TRUE(readTemp.enabled());
    EXPECT_EQ(readTemp.interval(), 0u);
    // The one readout tick of the start-up switched the sampling on.
    EXPECT_TRUE(readVal1.enabled() && readVal2.enabled());
}

// Start-up errors are collected and told once, after every step has run.
TEST_F(MainPresenterTest, StartUpErrorsAreReportedOnceAfterEveryStep) {
    struct Case {
        const char* settings;
        bool readOnly;
        const char* report;
    };
    const Case cases[] = {
        {"[Options]\nTimeMess=7\n[Sensors]\nActive1=1\nActive3=1\nMBM3=9\n", true,
         "Unable to write to .\\Quelmor.ini"},
        {"[Options]\nTimeMess=7\n[Sensors]\na1=1E400\nActive1=1\nActive3=1\nMBM3=9\n", false,
         "Floating point overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        WorkDir own;
        own.writeSettings(c.settings);
        if (c.readOnly) {
            own.makeReadOnly();
        }
        WithoutDacOverride readOnlyForRootToo;
        FakeMainView fresh(MainFormTable());
        MainPresenter p(fresh, joystick, {readVal1, readVal2, readTemp}, {});
        p.FormCreate();
        EXPECT_EQ(fresh.reports, std::vector<std::string>{c.report});
        EXPECT_TRUE(fresh.checked("cbxActive1") && fresh.checked("cbxActive3"));
        EXPECT_FALSE(fresh.checked("cbxActive2") || fresh.checked("cbxActive4"));
        EXPECT_TRUE(fresh.enabled("trbMBM3"));
        EXPECT_FALSE(fresh.enabled("lblT4"));
        EXPECT_EQ(fresh.text("lblMBM3"), "9");
        EXPECT_EQ(fresh.position("trbMBM3"), 9);
        EXPECT_EQ(readTemp.interval(), 7000u);
        EXPECT_TRUE(fresh.trayIcon);
        if (c.readOnly) {
            EXPECT_EQ(own.settingsText(), c.settings);
        }
        ResetAcquisitionState();
        ResetOptions();
    }
}

TEST_F(MainPresenterTest, CheckBoxSwitchesItsChannelAndSavesAtOnce) {
    create();
    for (int n = 1; n <= ChannelCount; ++n) {
        SCOPED_TRACE(n);
        view.click(name("cbxActive", n));
        for (int m = 1; m <= ChannelCount; ++m) {
            expectRow(m, m == n);
        }
        EXPECT_EQ(stored("Sensors", name("Active", n)), 1);
        view.click(name("cbxActive", n));
        expectRow(n, false);
        EXPECT_EQ(stored("Sensors", name("Active", n)), 0);
    }
}

TEST_F(MainPresenterTest, RefusedWriteOfASwitchKeepsTheStateAndIsReported) {
    dir.writeSettings("[Sensors]\nActive2=0\n");
    create();
    dir.makeReadOnly();
    WithoutDacOverride readOnlyForRootToo;
    view.click("cbxActive2");
    expectRow(2, true);
    EXPECT_EQ(view.reports, std::vector<std::string>{"Unable to write to .\\Quelmor.ini"});
    EXPECT_EQ(dir.settingsText(), "[Sensors]\nActive2=0\n");
}

TEST_F(MainPresenterTest, UpDownTakesTheSensorNumberWithinOneTo32) {
    dir.writeSettings("[Sensors]\nActive1=1\nMBM1=32\nActive3=1\nMBM3=7\n");
    create();
    view.step("trbMBM3", +1);
    EXPECT_EQ(Channels[3].MBM, 8);
    EXPECT_EQ(view.text("lblMBM3"), "8");
    EXPECT_EQ(stored("Sensors", "MBM3"), 8);
    EXPECT_EQ(stored("Sensors", "MBM4"), -1000); // other keys untouched

    // At an end the press changes nothing and saves nothing; the other arrow still steps.
    SettingsFile().PutInteger("Sensors", "MBM1", 99);
    view.step("trbMBM1", +1);
    EXPECT_EQ(Channels[1].MBM, 32);
    EXPECT_EQ(stored("Sensors", "MBM1"), 99);
    view.step("trbMBM1", -1);
    EXPECT_EQ(Channels[1].MBM, 31);
    EXPECT_EQ(stored("Sensors", "MBM1"), 31);

    // Switched off, the up-down takes no press; its number comes back with the channel.
    view.click("cbxActive3");
    EXPECT_FALSE(view.step("trbMBM3", +1));
    view.click("cbxActive3");
    EXPECT_EQ(view.position("trbMBM3"), 8);
    EXPECT_EQ(Channels[3].MBM, 8);
}

TEST_F(MainPresenterTest, MenuCommandsOpenTheirDialogsAndPages) {
    create();
    view.click("mnuCalibrate");
    view.click("Koeffizienten1");
    view.click("mnuMisc");
    EXPECT_EQ(view.dialogs,
              (std::vector<ModalDialog>{ModalDialog::Calibrate, ModalDialog::Coefficients,
                                        ModalDialog::MiscOptions}));
    view.click("mnuDraventOrg");
    ASSERT_EQ(view.links.size(), 1u);
    // The home page is the caption of its own item.
    EXPECT_EQ(view.links[0], FindControl(MainFormTable(), "mnuDraventOrg")->caption);
    EXPECT_EQ(view.links[0].rfind("https://", 0), 0u);
    EXPECT_EQ(view.closes, 0);
}

TEST(Manual, InstalledBesideTheProgram) {
    struct Case {
        const char* program;
        InstallLayout layout;
        const char* manual;
    };
    const Case cases[] = {
        {"/usr/bin/quelmor", InstallLayout::Unix, "/usr/share/doc/quelmor/README.html"},
        {"/usr/local/bin/quelmor", InstallLayout::Unix, "/usr/local/share/doc/quelmor/README.html"},
        {"/opt/Quelmor 2/bin/quelmor", InstallLayout::Unix,
         "/opt/Quelmor 2/share/doc/quelmor/README.html"},
        // A build tree: the manual is made where this finds it.
        {"/home/u/quelmor/build/src/quelmor", InstallLayout::Unix,
         "/home/u/quelmor/build/share/doc/quelmor/README.html"},
        {"/quelmor", InstallLayout::Unix, "/../share/doc/quelmor/README.html"},
        {"/home/u/../bin/quelmor", InstallLayout::Unix, "/home/u/../share/doc/quelmor/README.html"},
        {"/home/u/x/../quelmor", InstallLayout::Unix,
         "/home/u/x/../../share/doc/quelmor/README.html"},
        {"quelmor", InstallLayout::Unix, ""},
        {"C:\\Users\\u\\AppData\\Local\\Programs\\Quelmor\\quelmor.exe", InstallLayout::Windows,
         "C:\\Users\\u\\AppData\\Local\\Programs\\Quelmor\\README.html"},
        {"D:/Tools/Quelmor/quelmor.exe", InstallLayout::Windows, "D:/Tools/Quelmor/README.html"},
        {"\\\\server\\share\\quelmor.exe", InstallLayout::Windows,
         "\\\\server\\share\\README.html"},
        {"quelmor.exe", InstallLayout::Windows, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManualPath(c.program, c.layout), c.manual) << c.program;
    }
}

TEST_F(MainPresenterTest, WebsiteOpensTheInstalledManual) {
    create();
    const std::filesystem::path prefix = dir.path() / "usr";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/doc/quelmor");
    view.program = (prefix / "bin" / "quelmor").string();
    // Beside the program on Windows, under the documentation folder elsewhere.
    const std::string manual = HostLayout == InstallLayout::Windows
                                   ? (prefix / "bin" / "README.html").string()
                                   : (prefix / "share/doc/quelmor/README.html").string();

    // Not installed: said, with the place it belongs; nothing is opened.
    view.click("mnuWebsite");
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.reports[0], ManualMissingText(manual));
    EXPECT_NE(view.reports[0].find(manual), std::string::npos);
    EXPECT_TRUE(view.documents.empty());

    std::ofstream(manual) << "<!DOCTYPE html>";
    view.click("mnuWebsite");
    EXPECT_EQ(view.documents, std::vector<std::string>{manual});
    EXPECT_EQ(view.reports.size(), 1u);
    EXPECT_TRUE(view.links.empty()); // nothing goes to the network
}

// A program run where it was built finds the one manual of its build in a folder above its
// own, whatever its depth (the demo under tools/demo, the program under src); with nothing to
// open it the user is told once, with the manual's place.
TEST_F(MainPresenterTest, WebsiteFindsTheBuildsManualAndSaysWhenNothingOpensIt) {
    create();
    const std::filesystem::path build = dir.path() / "build";
    const std::filesystem::path manual = HostLayout == InstallLayout::Windows
                                             ? build / "README.html"
                                             : build / "share/doc/quelmor/README.html";
    std::filesystem::create_directories(manual.parent_path());
    std::ofstream(manual) << "<!DOCTYPE html>";
    // A Windows build puts every program beside its manual.
    const std::vector<const char*> programs =
        HostLayout == InstallLayout::Windows
            ? std::vector<const char*>{"quelmor.exe", "quelmor-demo.exe"}
            : std::vector<const char*>{"src/quelmor", "tools/demo/quelmor-demo", "quelmor"};
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        view.documents.clear();
        view.program = (build / program).string();
        view.click("mnuWebsite");
        EXPECT_EQ(view.documents, std::vector<std::string>{manual.string()});
        EXPECT_TRUE(view.reports.empty());
    }

    view.documentsOpen = false;
    view.click("mnuWebsite");
    EXPECT_EQ(view.reports, std::vector<std::string>{ManualUnopenedText(manual.string())});
    EXPECT_NE(view.reports[0].find(manual.string()), std::string::npos);
}

// The dialogs run while the main window's timers go on: what they capture is live, and what
// they take is used from the next burst on.
TEST_F(MainPresenterTest, CalibratingWhileSamplingGoesOn) {
    dir.writeSettings("[Sensors]\nActive1=1\n");
    create();
    view.modal = [this](ModalDialog dialog) {
        ASSERT_EQ(dialog, ModalDialog::Calibrate);
        FakeFormView kali(KaliFormTable());
        KaliPresenter p(kali);
        kali.events = [&](std::string_view control) { p.Event(control); };
        p.FormCreate();
        // The thermistor at the low, medium and high point, each a fresh burst.
        for (const auto& [raw, button] :
             {std::pair{19900u, "btnTlow"}, {10000u, "btnTmid"}, {5330u, "btnThigh"}}) {
            burstOfFirstJoystick(raw);
            kali.tick("tmrR");
            EXPECT_EQ(kali.text("lblR1"), "Raw data: " + std::to_string(raw));
            kali.click(button);
        }
        kali.click("cbx1");
        kali.click("btnOK");
        EXPECT_EQ(kali.closes, 1);
        EXPECT_TRUE(kali.reports.empty());
    };
    view.click("mnuCalibrate");
    ASSERT_NE(Channels[1].A, 0.0);
    // 5330 reads as 40 degrees from the next burst on.
    burstOfFirstJoystick(5330);
    EXPECT_NEAR(Channels[1].Temp, 40.0, 1e-6);
    EXPECT_EQ(view.text("lblT1").rfind("40.0", 0), 0u) << view.text("lblT1");
}

TEST_F(MainPresenterTest, OptionsReachTheReadoutTimer) {
    dir.writeSettings("[Options]\nTimeMess=5\n");
    create();
    view.modal = [this](ModalDialog dialog) {
        ASSERT_EQ(dialog, ModalDialog::MiscOptions);
        FakeFormView options(OptionsFormTable());
        OptionsPresenter p(options, readTemp);
        options.events = [&](std::string_view control) { p.Event(control); };
        p.FormCreate();
        options.scroll("trbTimeMess", 12);
        options.click("btnOK");
        EXPECT_EQ(options.closes, 1);
    };
    view.click("mnuMisc");
    EXPECT_EQ(TimeMess, 60);
    EXPECT_EQ(readTemp.interval(), 60000u);
    EXPECT_TRUE(readTemp.enabled());
}

TEST_F(MainPresenterTest, SampleTicksFillTheReadoutLabelsAndPublish) {
    TCalibrationPoints points{19900, 10000, 5330};
    SolveCoefficients(points, 10, 25, 40);
    dir.writeSettings("[Sensors]\nActive1=1\nActive2=1\n");
    create();
    Channels[1].A = Channels[2].A = points.A;
    Channels[1].B = Channels[2].B = points.B;
    Channels[1].C = Channels[2].C = points.C;
    const int before = publishes;
    burstOfFirstJoystick(10000);
    EXPECT_EQ(publishes - before, SamplesPerReading);
    EXPECT_EQ(view.text("lblR1"), "10000");
    EXPECT_EQ(view.text("lblT2").rfind("25.0", 0), 0u) << view.text("lblT2");
    EXPECT_EQ(view.text("lblR3"), ""); // a channel switched off shows nothing
    EXPECT_FALSE(readVal1.enabled());  // the burst is complete
    view.tick("tmrReadTemp");
    EXPECT_TRUE(readVal1.enabled());
}

struct Confirmation {
    const char* label;
    MessageAnswer answer;
    bool closes;
};

class ExitConfirmationTest : public MainPresenterTest,
                             public ::testing::WithParamInterface<Confirmation> {};

TEST_P(ExitConfirmationTest, ExitAsksWhenTheWarningIsOn) {
    dir.writeSettings("[Options]\nShowWarning=1\n[Sensors]\nActive1=1\n");
    create();
    view.show();
    Channels[1].Temp = 25;
    const int before = publishes;
    view.nextAnswers.push_back(GetParam().answer);
    view.click("Beenden1");
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, "Exit Quelmor");
    EXPECT_EQ(view.messages[0].text,
              "If this program exits, all min and max values will be lost. Really exit?");
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
    const bool closes = GetParam().closes;
    EXPECT_EQ(view.shown(), !closes);
    EXPECT_EQ(view.programEnded, closes ? 1 : 0);
    EXPECT_EQ(readTemp.enabled(), !closes);
    EXPECT_EQ(publishes - before, closes ? 1 : 0);
    EXPECT_EQ(Channels[1].Temp == NoValue, closes);
    if (closes) {
        EXPECT_EQ(publishedTemp1, NoValue); // the peers were told: no temperature
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitConfirmationTest,
                         ::testing::Values(Confirmation{"OK", MessageAnswer::Ok, true},
                                           Confirmation{"Cancel", MessageAnswer::Cancel, false},
                                           Confirmation{"Closed", MessageAnswer::Closed, false}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST_F(MainPresenterTest, WithoutTheWarningEveryCloseClosesAtOnce) {
    create();
    view.show();
    view.close();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.shown());
    EXPECT_EQ(view.programEnded, 1);
    // The closing steps run once, however often the close is asked for again.
    presenter->FormClose();
    EXPECT_TRUE(presenter->RequestClose());
    EXPECT_EQ(view.programEnded, 1);
    EXPECT_EQ(publishes, 1);
}

TEST_F(MainPresenterTest, SessionEndClosesWithoutAskingAndKeepsTheSetting) {
    dir.writeSettings("[Options]\nShowWarning=1\n");
    create();
    view.show();
    presenter->SessionEndQuery();
    EXPECT_FALSE(ShowWarning);
    EXPECT_EQ(stored("Options", "ShowWarning"), 1);
    EXPECT_EQ(view.programEnded, 0); // the session end may still be cancelled
    presenter->CloseForSessionEnd();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.programEnded, 1);
    EXPECT_FALSE(view.shown());
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(stored("Options", "ShowWarning"), 1);
}

// After the close-time publication of a termination request no burst publishes again and no
// error comes up that nobody would answer.
TEST_F(MainPresenterTest, AfterTheSessionEndNothingPublishesOrReports) {
    dir.writeSettings("[Sensors]\nActive1=1\nActive2=0\n");
    create();
    view.show();
    burstOfFirstJoystick(10000);
    const int before = publishes;
    ASSERT_GT(before, 0);
    presenter->CloseForSessionEnd();
    EXPECT_EQ(publishes, before + 1); // the close-time publication
    EXPECT_EQ(view.programEnded, 1);
    burstOfFirstJoystick(12000);
    view.tick("tmrReadTemp");
    view.tick("tmrReadVal2");
    EXPECT_EQ(publishes, before + 1);
    dir.makeReadOnly();
    WithoutDacOverride readOnlyForRootToo;
    view.click("cbxActive2"); // its write fails
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(MainPresenterTest, SessionEndWhileTheExitConfirmationIsOpen) {
    dir.writeSettings("[Options]\nShowWarning=1\n");
    create();
    view.show();
    // The box is open when the end of the session arrives; then the box is closed unanswered.
    view.whileMessageOpen = [this] {
        view.whileMessageOpen = nullptr;
        presenter->CloseForSessionEnd();
    };
    view.nextAnswers.push_back(MessageAnswer::Closed);
    view.click("Beenden1");
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.programEnded, 1);
    EXPECT_EQ(publishes, 1);
    EXPECT_FALSE(view.shown());
}

TEST_F(MainPresenterTest, LeftPressOnTheTrayIconToggles) {
    create();
    view.show();
    presenter->TrayIconNotify(TrayMouse::LeftPress);
    EXPECT_FALSE(view.shown());
    EXPECT_FALSE(view.minimized()); // hidden, not minimized
    presenter->TrayIconNotify(TrayMouse::LeftPress);
    EXPECT_TRUE(view.shown());
    EXPECT_EQ(view.raised, 1);
    EXPECT_EQ(view.activations, 1);
    // Everything but a left press does nothing, shown or hidden.
    for (bool shown : {true, false}) {
        view.isShown = shown;
        for (TrayMouse mouse : {TrayMouse::LeftDoubleClick, TrayMouse::RightPress,
                                TrayMouse::MiddlePress, TrayMouse::Other}) {
            presenter->TrayIconNotify(mouse);
            EXPECT_EQ(view.shown(), shown);
        }
    }
    EXPECT_EQ(view.activations, 1);
}

TEST_F(MainPresenterTest, MinimizingHidesIntoTheTrayOnlyWhenThereIsOne) {
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        view.tray = tray;
        create();
        view.isShown = view.isMinimized = true;
        presenter->AppMinimize();
        EXPECT_EQ(view.shown(), !tray);
        EXPECT_TRUE(view.minimized());
        if (tray) {
            // A left press on the icon brings it back, restored and in front.
            presenter->TrayIconNotify(TrayMouse::LeftPress);
            EXPECT_TRUE(view.shown());
            EXPECT_FALSE(view.minimized());
            EXPECT_GE(view.activations, 1);
        }
    }
}

// Started minimized with no tray, the window sits iconic in the taskbar; when a tray appears
// later, the first left press on the new icon brings it up: an iconic window counts as not shown.
TEST_F(MainPresenterTest, IconicWindowComesUpAtTheFirstPressOnANewTray) {
    dir.writeSettings("[Options]\nMini=1\n");
    view.tray = false;
    create();
    presenter->ShowAtStart();
    ASSERT_TRUE(view.shown() && view.minimized());
    view.tray = true;
    presenter->TrayIconNotify(TrayMouse::LeftPress);
    EXPECT_TRUE(view.shown());
    EXPECT_FALSE(view.minimized());
    EXPECT_EQ(view.activations, 1);
    // The next press hides it into the tray as usual.
    presenter->TrayIconNotify(TrayMouse::LeftPress);
    EXPECT_FALSE(view.shown());
}

TEST_F(MainPresenterTest, ShowAtStartFollowsTheMinimizedStartAndTheTray) {
    struct Case {
        bool mini, tray, shown, minimized;
    };
    for (const Case c : {Case{false, true, true, false}, Case{true, true, false, false},
                         Case{true, false, true, true}}) {
        SCOPED_TRACE(std::to_string(c.mini) + std::to_string(c.tray));
        WorkDir own;
        own.writeSettings(std::string("[Options]\nMini=") + (c.mini ? "1" : "0") + "\n");
        FakeMainView fresh(MainFormTable());
        fresh.tray = c.tray;
        MainPresenter p(fresh, joystick, {readVal1, readVal2, readTemp}, {});
        p.FormCreate();
        p.ShowAtStart();
        EXPECT_EQ(fresh.shown(), c.shown);
        EXPECT_EQ(fresh.minimized(), c.minimized);
        EXPECT_TRUE(fresh.trayIcon);
    }
}

TEST_F(MainPresenterTest, DestructionRemovesTheTrayIcon) {
    create();
    ASSERT_TRUE(view.trayIcon);
    presenter->FormDestroy();
    EXPECT_FALSE(view.trayIcon);
}

} // namespace
