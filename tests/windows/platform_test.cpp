// The small Windows seams: web links, console control events, the working-set trim and the
// joystick. The joystick and the trim cannot be watched at work under wine (no joystick can be
// given to it, and it keeps no working set); what can be checked is that they release what they
// take and fail cleanly.
#include "platform/termination_signals.h"
#include "platform/web_link.h"
#include "platform/windows/winmm_joystick.h"
#include "platform/working_set.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include <vector>

namespace {

TEST(WebLink, OnlyHttpAndHttpsAddressesGoToTheShell) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://quelmor.example.org", true},
        {"http://quelmor.example.org/index.php?page=quelmor", true},
        {"HTTPS://QUELMOR.EXAMPLE.ORG", true},
        {"https://", false},
        {"notepad.exe", false},
        {"C:\\Windows\\system32\\cmd.exe", false},
        {"file:///C:/Windows/win.ini", false},
        {"https://example.org/\" & calc", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    }
    // Refused before the shell sees it: nothing is started.
    EXPECT_FALSE(OpenWebAddress("notepad.exe"));
    EXPECT_FALSE(OpenWebAddress("C:\\Windows\\system32\\cmd.exe"));
}

// Wine cannot deliver console control events (GenerateConsoleCtrlEvent fails there), so what is
// checked is the part the program relies on: one event handle that stays unset while nothing
// is pending, and a clean uninstall.
TEST(TerminationSignals, InstallGivesOneUnsetEventAndNothingPending) {
    const int handle = TerminationSignals::Install();
    ASSERT_NE(handle, -1);
    EXPECT_EQ(TerminationSignals::Install(), handle) << "a second install changes nothing";
    const HANDLE event = LongToHandle(handle);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(event, &flags)) << "not a handle of this process";
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(TerminationSignals::Take(), 0);
    TerminationSignals::Uninstall();
    EXPECT_EQ(TerminationSignals::Take(), 0);
    // Installed again after an uninstall, it works as before.
    const int again = TerminationSignals::Install();
    ASSERT_NE(again, -1);
    EXPECT_EQ(WaitForSingleObject(LongToHandle(again), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminationSignals::Uninstall();
}

TEST(WorkingSet, TrimKeepsNoHandleAndTheHeapStaysUsable) {
    TrimWorkingSet();
    DWORD before = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 100; ++i) {
        std::vector<char> block(1 << 20, static_cast<char>(i));
        TrimWorkingSet();
        ASSERT_EQ(block[block.size() / 2], static_cast<char>(i));
    }
    DWORD after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_EQ(after, before);
}

TEST(WinmmJoystick, ReadsOnlyIdsZeroAndOneAndFailsAsTheSystemDoes) {
    WinmmJoystick joystick;
    for (const int id : {-1, 2, 15, 16}) {
        EXPECT_FALSE(joystick.read(id).has_value()) << "id " << id;
    }
    for (const int id : {0, 1}) {
        JOYINFO info{};
        const MMRESULT system = joyGetPos(static_cast<UINT>(id), &info);
        const auto read = joystick.read(id);
        EXPECT_EQ(read.has_value(), system == JOYERR_NOERROR) << "id " << id;
    }
}

// The system's word that devices changed reaches the sampling through the arrival listener,
// as long as one is set.
TEST(WinmmJoystick, PassesDeviceChangesToTheArrivalListener) {
    WinmmJoystick joystick;
    joystick.devicesChanged(); // none set yet
    int heard = 0;
    EXPECT_TRUE(joystick.setArrivalListener([&] { ++heard; }));
    joystick.devicesChanged();
    joystick.devicesChanged();
    EXPECT_EQ(heard, 2);
    joystick.setArrivalListener({});
    joystick.devicesChanged();
    EXPECT_EQ(heard, 2);
}

} // namespace
