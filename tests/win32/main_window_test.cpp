// The main window's sampling on Win32: the sampling timer of a joystick whose read failed rests
// (switched off) instead of waking the program; that joystick is read again when the system says
// that devices changed (WM_DEVICECHANGE, passed on through the joystick source's arrival
// listener) or at the next readout tick, and the burst it was in goes on from the sums and count
// it had. A start-up error is reported while the window is made. A dialog run from it ends on a
// close request as on its cancel button.

#include "core/acquisition/channels.h"
#include "core/forms/message_seam.h"
#include "core/program_state.h"
#include "gui/win32/main_window.h"
#include "support/fakes.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The broadcast that tells every top-level window that devices were added or removed.
constexpr WPARAM DevicesChanged = 0x0007; // DBT_DEVNODES_CHANGED

void initCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

TEST(Win32MainWindow, AnAbsentJoysticksTimerSleepsUntilDevicesChangeOrTheReadoutTick) {
    initCommonControls();
    WorkDir dir;
    ResetProgramState();
    ArrivingJoystick joystick;
    joystick.device[1] = JoyPosition{100, 200};
    Win32MainWindow window(joystick, {}, [&] { joystick.devicesChanged(); });
    Win32Timer& first = window.timer("tmrReadVal1");
    Win32Timer& second = window.timer("tmrReadVal2");
    Win32Timer& readout = window.timer("tmrReadTemp");
    const auto tick = [&](Win32Timer& timer) {
        SendMessageW(window.hwnd(), WM_TIMER, timer.id(), 0);
    };
    ASSERT_GT(SamplesPerReading, 7);

    // The first joystick went missing five samples into its burst.
    SampleCount1 = 5;
    SampleSum[1] = 5 * 1000.0;
    SampleSum[2] = 5 * 2000.0;
    tick(first);
    tick(second);
    EXPECT_FALSE(first.enabled());
    EXPECT_TRUE(second.enabled());
    const int reads = joystick.reads;
    tick(first); // one that was queued before it rested
    EXPECT_EQ(joystick.reads, reads);

    for (const char* wake : {"devices changed", "readout tick"}) {
        SCOPED_TRACE(wake);
        if (std::string_view(wake) == "devices changed") {
            SendMessageW(window.hwnd(), WM_DEVICECHANGE, DevicesChanged, 0);
        } else {
            tick(readout);
        }
        EXPECT_TRUE(first.enabled());
        const int before = joystick.reads;
        tick(first); // still missing: one read, and resting again
        EXPECT_EQ(joystick.reads, before + 1);
        EXPECT_FALSE(first.enabled());
    }
    EXPECT_EQ(SampleCount1, 5);

    // Back: the burst goes on where it was.
    joystick.device[0] = JoyPosition{1000, 2000};
    tick(readout);
    tick(first);
    EXPECT_TRUE(first.enabled());
    EXPECT_EQ(SampleCount1, 6);
    EXPECT_EQ(SampleSum[1], 6 * 1000.0);
    EXPECT_EQ(SampleSum[2], 6 * 2000.0);
    ResetProgramState();
}

// Before the window is shown and before any message loop runs, once, with every step of the
// creation done; nothing is left for the loop to tell again.
TEST(Win32MainWindow, AStartUpErrorIsReportedWhileTheWindowIsMade) {
    initCommonControls();
    WorkDir dir;
    ResetProgramState();
    dir.writeSettings("[Sensors]\na2=1E400\n");
    MessageSeam::Reset();
    std::vector<std::string> reports;
    MessageSeam::OnAsked([&](const Message& message) {
        reports.push_back(message.text);
        MessageSeam::AnswerNext(MessageAnswer::Ok);
    });
    {
        ArrivingJoystick joystick;
        Win32MainWindow window(joystick, {});
        EXPECT_EQ(reports, std::vector<std::string>{"Floating point overflow"});
        EXPECT_FALSE(IsWindowVisible(window.hwnd()));
        EXPECT_TRUE(window.timer("tmrReadTemp").enabled()); // a later step of the creation
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        EXPECT_EQ(reports.size(), 1u);
    }
    MessageSeam::Reset();
    ResetProgramState();
}

// What the timers below act on while a dialog's modal run goes on.
const char* closing = nullptr;
Win32MainWindow* running = nullptr;
bool gaveUp = false;

// Timer procedures (named: a timer procedure is CALLBACK, which a lambda is not on 32-bit).
void CALLBACK CloseTheShownDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND shown = FindWindowA(closing, nullptr);
    if (shown != nullptr && IsWindowVisible(shown) != FALSE) {
        PostMessageW(shown, WM_CLOSE, 0, 0);
    }
}

void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) {
    gaveUp = true;
    running->programEnds();
}

// A close request of a dialog (its close box, the system's close command, Alt+F4) cancels it,
// whichever button it has for that: the modal run ends.
TEST(Win32MainWindow, ACloseRequestCancelsEachDialog) {
    initCommonControls();
    WorkDir dir;
    ResetProgramState();
    ArrivingJoystick joystick;
    Win32MainWindow window(joystick, {}, [] {});
    running = &window;
    gaveUp = false;
    const std::pair<ModalDialog, const char*> dialogs[] = {
        {ModalDialog::Calibrate, "TfrmKali"},
        {ModalDialog::Coefficients, "TfrmCoef"},
        {ModalDialog::MiscOptions, "TfrmOptions"},
    };
    for (const auto& [dialog, className] : dialogs) {
        SCOPED_TRACE(className);
        closing = className;
        const UINT_PTR closer = SetTimer(nullptr, 0, 50, CloseTheShownDialog);
        // A request left unanswered would keep the run going: it ends as the program's end.
        const UINT_PTR watchdog = SetTimer(nullptr, 0, 10000, GiveUp);
        window.runModal(dialog);
        KillTimer(nullptr, closer);
        KillTimer(nullptr, watchdog);
        EXPECT_FALSE(gaveUp);
        EXPECT_EQ(FindWindowA(className, nullptr), nullptr);
    }
    running = nullptr;
    ResetProgramState();
}

} // namespace
