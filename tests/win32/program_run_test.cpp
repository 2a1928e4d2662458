// The program itself under a driver of our own: quelmor.exe runs in a folder with a settings
// file, as the monitor and the companion we play here own their areas. The driver finds the
// main window and its controls by their texts and places, as a user sees them, switches a
// channel on, steps its sensor number, opens and cancels each dialog, answers the exit question
// and reads what the program left in the areas when it closed. The demo runs here too, on its
// simulated joysticks, in a temporary folder of the test's; and the whole chain from the
// joysticks to the areas runs on a copy of the program beside a winmm.dll of the test's own.

#include "core/acquisition/conversion.h"
#include "core/forms/form_table.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "gui/win32/win32_form.h"
#include "peer_areas.h"
#include "support/test_area.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for a condition, in short steps, for at most `limit`.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Child {
    HWND hwnd = nullptr;
    std::string className;
    std::string text;
    RECT place{}; // within the top-level window's client area
};

std::string TextOf(HWND hwnd) {
    char text[512] = {};
    SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

struct Walk {
    HWND top;
    std::vector<Child>* out;
};

// Named: an enumeration procedure is CALLBACK, which a lambda is not on 32-bit.
BOOL CALLBACK AddChild(HWND hwnd, LPARAM param) {
    auto* w = reinterpret_cast<Walk*>(param);
    Child c;
    c.hwnd = hwnd;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    c.className = name;
    c.text = TextOf(hwnd);
    GetWindowRect(hwnd, &c.place);
    MapWindowPoints(nullptr, w->top, reinterpret_cast<POINT*>(&c.place), 2);
    w->out->push_back(c);
    return TRUE;
}

std::vector<Child> Children(HWND top) {
    std::vector<Child> children;
    Walk walk{top, &children};
    EnumChildWindows(top, AddChild, reinterpret_cast<LPARAM>(&walk));
    return children;
}

// The control of that class and text whose top-left corner is at (x, y).
HWND Find(HWND top, const char* className, const char* text, int x, int y) {
    for (const Child& c : Children(top)) {
        if (_stricmp(c.className.c_str(), className) == 0 && c.text == text && c.place.left == x &&
            c.place.top == y) {
            return c.hwnd;
        }
    }
    return nullptr;
}

HWND FindByText(HWND top, const char* className, const char* text) {
    for (const Child& c : Children(top)) {
        if (_stricmp(c.className.c_str(), className) == 0 && c.text == text) {
            return c.hwnd;
        }
    }
    return nullptr;
}

HWND Shown(const char* className, const char* title) {
    HWND hwnd = FindWindowA(className, title);
    return hwnd != nullptr && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path BesideThisTest(const char* file) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / file;
}

// Quelmor (or another program beside the test) started in a directory of its own, as a user
// starts it; ended at once when it still runs when the test is over.
class RunningProgram {
public:
    explicit RunningProgram(const std::filesystem::path& directory,
                            const std::filesystem::path& file = BesideThisTest(QUELMOR_PROGRAM)) {
        const std::string program = file.string();
        std::string commandLine = "\"" + program + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, directory.string().c_str(), &startup, &m_process)) {
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~RunningProgram() {
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process.hProcess, 99);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HANDLE handle() const { return m_process.hProcess; }

private:
    PROCESS_INFORMATION m_process{};
};

constexpr unsigned char Owner = 0xAB;

// The 32-bit wine of the tests (scripts/wine32-run.sh, under qemu-i386) says so in the
// environment: wine's own desktop and tray (explorer.exe) crash there, and without them a
// minimized window is not hidden into the tray.
bool WineHasNoDesktop() {
    const char* said = std::getenv("QUELMOR_WINE_NO_DESKTOP");
    return said != nullptr && std::strcmp(said, "1") == 0;
}

constexpr const char* NoDesktop =
    "skipped: needs wine's desktop and tray, which do not run under this wine (qemu-i386)";

} // namespace

TEST(ProgramRun, DrivenLikeAUserItSavesAtOnceAndClearsThePeersAtClose) {
    TestArea companion(CompanionAreaName, CompanionAreaSize, 0);
    TestArea mbm(MbmAreaName, MbmAreaSize, Owner);
    for (int k = 1; k <= CompanionSlots; ++k) {
        companion.setDouble(CompanionSlotOffset(k), 21.0); // a stale temperature
    }

    WorkDir dir;
    const std::string settings = "[Options]\r\nTimeMess=5\r\nShowWarning=1\r\n[Sensors]\r\n"
                                 "a1=0.00125\r\nActive1=0\r\nMBM1=5\r\nActive2=1\r\nMBM2=3\r\n";
    WriteBytes(dir.path() / "Quelmor.ini", settings);

    const RunningProgram process(dir.path());

    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 419);
    EXPECT_EQ(client.bottom, 142);

    // Channel 1: off as the file says; its box in the "Active" group, its up-down and sensor
    // number in the "Sensor no." group.
    ASSERT_NE(Find(main, "Button", "Active", 4, 4), nullptr);
    ASSERT_NE(Find(main, "Button", "Sensor no.", 336, 4), nullptr);
    HWND sensor1 = Find(main, "Button", "Sensor 1", 12, 28);
    HWND upDown1 = Find(main, UPDOWN_CLASSA, "", 344, 28);
    HWND number1 = Find(main, "Static", "5", 388, 28);
    ASSERT_TRUE(sensor1 && upDown1 && number1);
    EXPECT_EQ(SendMessageA(sensor1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(upDown1));
    EXPECT_NE(Find(main, "Static", "3", 388, 56), nullptr); // channel 2's sensor number

    SendMessageA(sensor1, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(dir.path() / "Quelmor.ini").find("Active1=1") != std::string::npos;
    })) << ReadText(dir.path() / "Quelmor.ini");
    EXPECT_EQ(SendMessageA(sensor1, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(upDown1));

    // A press on the raising arrow (the right half of the horizontal up-down).
    RECT arrows{};
    GetClientRect(upDown1, &arrows);
    const LPARAM right = MAKELPARAM(arrows.right * 3 / 4, arrows.bottom / 2);
    PostMessageA(upDown1, WM_LBUTTONDOWN, MK_LBUTTON, right);
    PostMessageA(upDown1, WM_LBUTTONUP, 0, right);
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(dir.path() / "Quelmor.ini").find("MBM1=6") != std::string::npos;
    })) << ReadText(dir.path() / "Quelmor.ini");
    EXPECT_TRUE(WaitFor([&] { return TextOf(number1) == "6"; }));

    // Each dialog: opened by its menu command, modal (the main window takes no input), then
    // cancelled; the main window takes input again.
    struct Dialog {
        const char* command;
        const char* className;
        const char* title;
        const char* controlClass;
        const char* controlText;
        int x, y;
        bool enabled;
    };
    const Dialog dialogs[] = {
        {"mnuCalibrate", "TfrmKali", "Calibrate sensors", "Button", "Finish calibration", 68, 260,
         false},
        {"Koeffizienten1", "TfrmCoef", "Coefficients", "Edit", "0.00125", 24, 16, true},
        {"mnuMisc", "TfrmOptions", "Misc options", "Button", "Apply", 172, 112, false},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.title);
        PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(ControlId(MainFormTable(), d.command)),
                     0);
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dialog = Shown(d.className, d.title)) != nullptr; }));
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
        HWND control = Find(dialog, d.controlClass, d.controlText, d.x, d.y);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, d.enabled);
        HWND cancel = FindByText(dialog, "Button", "Cancel");
        ASSERT_NE(cancel, nullptr);
        SendMessageA(cancel, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Shown(d.className, d.title) == nullptr; }));
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(main) != FALSE; }));
    }

    // Exit asks first (ShowWarning): Cancel keeps the program running, OK ends it.
    const WPARAM exitCommand = static_cast<WPARAM>(ControlId(MainFormTable(), "Beenden1"));
    for (const char* answer : {"Cancel", "OK"}) {
        SCOPED_TRACE(answer);
        PostMessageA(main, WM_COMMAND, exitCommand, 0);
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = Shown("#32770", "Exit Quelmor")) != nullptr; }));
        HWND button = FindByText(box, "Button", answer);
        ASSERT_NE(button, nullptr);
        PostMessageA(button, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Shown("#32770", "Exit Quelmor") == nullptr; }));
        if (std::string(answer) == "Cancel") {
            EXPECT_EQ(WaitForSingleObject(process.handle(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_TRUE(IsWindowVisible(main));
        }
    }
    ASSERT_EQ(WaitForSingleObject(process.handle(), 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.handle(), &code);
    EXPECT_EQ(code, 0u);

    // The close-time publication: no temperatures anywhere; the monitor's entries of the two
    // active channels (sensors 6 and 3) say so, every other byte is still the owner's.
    for (int k = 1; k <= CompanionSlots; ++k) {
        EXPECT_EQ(companion.doubleAt(CompanionSlotOffset(k)), NoValue) << "slot " << k;
    }
    for (int sensor : {6, 3}) {
        SCOPED_TRACE(sensor);
        EXPECT_EQ(mbm.bytes()[MbmEntryOffset(sensor) + MbmField::Type], MbmTemperatureType);
        EXPECT_EQ(mbm.doubleAt(MbmEntryOffset(sensor) + MbmField::Current), NoValue);
    }
    for (int sensor : {1, 5, 7}) {
        EXPECT_EQ(mbm.bytes()[MbmEntryOffset(sensor) + MbmField::Type], Owner);
        EXPECT_EQ(mbm.bytes()[MbmEntryOffset(sensor) + MbmField::Current], Owner);
    }

    // Every change was saved at once, each to its own key; nothing else changed.
    EXPECT_EQ(ReadText(dir.path() / "Quelmor.ini"),
              "[Options]\r\nTimeMess=5\r\nShowWarning=1\r\n[Sensors]\r\n"
              "a1=0.00125\r\nActive1=1\r\nMBM1=6\r\nActive2=1\r\nMBM2=3\r\n");
}

// The tray icon's left press hides and shows the window; minimizing hides it into the tray.
// The control that had the focus has it again when the window comes back.
// The end of the session asks nothing although the file says to (ShowWarning), agrees to end,
// and as the session ends the peers are told there are no temperatures any more.
TEST(ProgramRun, TrayMinimizeAndTheEndOfTheSession) {
    if (WineHasNoDesktop()) {
        GTEST_SKIP() << NoDesktop;
    }
    TestArea companion(CompanionAreaName, CompanionAreaSize, 0);
    TestArea mbm(MbmAreaName, MbmAreaSize, Owner);
    companion.setDouble(CompanionSlotOffset(9), 21.0);

    WorkDir dir;
    const std::string settings =
        "[Options]\r\nShowWarning=1\r\n[Sensors]\r\nActive4=1\r\nMBM4=9\r\n";
    WriteBytes(dir.path() / "Quelmor.ini", settings);
    const RunningProgram process(dir.path());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));

    // The control with the program's keyboard focus.
    const auto focus = [main] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(main, nullptr);
        return GetGUIThreadInfo(thread, &info) != FALSE ? info.hwndFocus : nullptr;
    };
    // Tab takes the focus from the first box to the second.
    HWND sensor1 = FindByText(main, "Button", "Sensor 1");
    HWND sensor2 = FindByText(main, "Button", "Sensor 2");
    ASSERT_TRUE(sensor1 && sensor2);
    ASSERT_TRUE(WaitFor([&] { return focus() == sensor1; }));
    PostMessageA(sensor1, WM_KEYDOWN, VK_TAB, 0);
    PostMessageA(sensor1, WM_KEYUP, VK_TAB, 0);
    ASSERT_TRUE(WaitFor([&] { return focus() == sensor2; }));

    // Each time the window comes back from the tray the focus is where it was.
    constexpr UINT TrayMessage = WM_USER + 1;
    PostMessageA(main, TrayMessage, 0, WM_RBUTTONDOWN); // ignored
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
    EXPECT_FALSE(IsIconic(main)); // hidden, not minimized
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return focus() == sensor2; }, 2s));

    PostMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
    EXPECT_TRUE(IsIconic(main));
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) && !IsIconic(main); }));
    EXPECT_TRUE(WaitFor([&] { return focus() == sensor2; }, 2s));

    DWORD_PTR agrees = 0;
    ASSERT_NE(SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &agrees), 0);
    EXPECT_EQ(agrees, static_cast<DWORD_PTR>(TRUE));
    EXPECT_EQ(FindWindowA("#32770", "Exit Quelmor"), nullptr);
    EXPECT_EQ(WaitForSingleObject(process.handle(), 200), static_cast<DWORD>(WAIT_TIMEOUT));

    SendMessageTimeoutA(main, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 10000, nullptr);
    ASSERT_EQ(WaitForSingleObject(process.handle(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(companion.doubleAt(CompanionSlotOffset(9)), NoValue);
    EXPECT_EQ(mbm.doubleAt(MbmEntryOffset(9) + MbmField::Current), NoValue);
    // Memory only: the file still asks for the warning.
    EXPECT_EQ(ReadText(dir.path() / "Quelmor.ini"), settings);
}

namespace {

// Whether `upper` lies above `lower` in the order of the top-level windows.
bool Above(HWND upper, HWND lower) {
    for (HWND below = GetWindow(upper, GW_HWNDNEXT); below != nullptr;
         below = GetWindow(below, GW_HWNDNEXT)) {
        if (below == lower) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(ProgramRun, TrayRestoreKeepsABoxOverTheDialogItCameFrom) {
    WorkDir dir;
    WriteBytes(dir.path() / "Quelmor.ini", "[Sensors]\r\nActive1=1\r\n");
    const RunningProgram process(dir.path());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));

    // "Finish calibration" with no sensor ticked: the box over the calibration dialog.
    PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(ControlId(MainFormTable(), "mnuCalibrate")),
                 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = Shown("TfrmKali", "Calibrate sensors")) != nullptr; }));
    for (const char* point : {"low", "medium", "high"}) {
        HWND button = FindByText(dialog, "Button", point);
        ASSERT_NE(button, nullptr) << point;
        SendMessageA(button, BM_CLICK, 0, 0);
    }
    HWND finish = FindByText(dialog, "Button", "Finish calibration");
    ASSERT_NE(finish, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(finish) != FALSE; }));
    PostMessageA(finish, BM_CLICK, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = Shown("#32770", "Quelmor")) != nullptr; }));
    ASSERT_NE(FindByText(box, "Static", "Please choose at least one sensor!"), nullptr);

    // Into the tray and back: the dialog above the main window, the box above the dialog.
    constexpr UINT TrayMessage = WM_USER + 1;
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
    EXPECT_TRUE(IsWindowVisible(dialog) && IsWindowVisible(box));
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return Above(box, dialog) && Above(dialog, main); }, 2s));
}

// A dialog is owned by the main window: the main window brought to the top (as its taskbar
// button does) stays below it, and any minimize request to the dialog takes the whole program
// into the tray, from where the icon brings both back with the dialog in front.
TEST(ProgramRun, ADialogStaysOverTheMainWindowAndMinimizesTheProgram) {
    WorkDir dir;
    const RunningProgram process(dir.path());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));
    PostMessageA(main, WM_COMMAND,
                 static_cast<WPARAM>(ControlId(MainFormTable(), "Koeffizienten1")), 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = Shown("TfrmCoef", nullptr)) != nullptr; }));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return Above(dialog, main); }, 2s));

    PostMessageA(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main) && !IsWindowVisible(dialog); }));
    EXPECT_TRUE(IsIconic(main));
    EXPECT_FALSE(IsIconic(dialog)); // gone with its owner, not minimized itself

    constexpr UINT TrayMessage = WM_USER + 1;
    PostMessageA(main, TrayMessage, 0, WM_LBUTTONDOWN);
    ASSERT_TRUE(WaitFor(
        [&] { return IsWindowVisible(main) && !IsIconic(main) && IsWindowVisible(dialog); }));
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }, 2s));
    EXPECT_TRUE(Above(dialog, main));
    EXPECT_FALSE(IsWindowEnabled(main)); // still modal
}

// "Website" opens the manual beside the program; without it there, a box says where it belongs.
TEST(ProgramRun, WebsiteSaysWhereTheManualBelongsWhenItIsMissing) {
    const std::filesystem::path manual = BesideThisTest("README.html");
    ASSERT_FALSE(std::filesystem::exists(manual)) << "the test's folder holds no manual";
    WorkDir dir;
    const RunningProgram process(dir.path());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));
    PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(ControlId(MainFormTable(), "mnuWebsite")),
                 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = Shown("#32770", "Quelmor")) != nullptr; }));
    EXPECT_NE(FindByText(box, "Static",
                         ("The manual was not found. It belongs at " + manual.string()).c_str()),
              nullptr);
    PostMessageA(FindByText(box, "Button", "OK"), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return Shown("#32770", "Quelmor") == nullptr; }));
}

namespace {

// An environment variable of this process (which its children inherit) set for a while.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        char old[4096] = {};
        const DWORD length = GetEnvironmentVariableA(name, old, sizeof old);
        m_had = length > 0 && length < sizeof old;
        m_old = old;
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableA(m_name, m_had ? m_old.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The temperatures the four temperature labels show ("21.5 °C (min:…)"), those that show one.
std::vector<double> ShownTemperatures(HWND main) {
    std::vector<double> shown;
    for (const Child& c : Children(main)) {
        wchar_t text[128] = {};
        GetWindowTextW(c.hwnd, text, 128);
        std::wstring label(text);
        if (_stricmp(c.className.c_str(), "Static") != 0 ||
            label.find(L"\u00b0C (min:") == std::wstring::npos) {
            continue;
        }
        for (wchar_t& ch : label) {
            ch = ch == L',' ? L'.' : ch;
        }
        shown.push_back(std::wcstod(label.c_str(), nullptr));
    }
    return shown;
}

bool InTheSimulatedRooms(double celsius) {
    return celsius > 14.0 && celsius < 31.0;
}

} // namespace

// The demo: its own settings in a working folder under the temporary folder, the two peers'
// areas made because they are missing, all four channels showing the simulated rooms after the
// first readout and published there; closed, it removes its folder and the areas it made.
TEST(ProgramRun, TheDemoShowsFourChannelsAndLeavesNothingBehind) {
    ASSERT_FALSE(ReadArea(CompanionAreaName).has_value());
    ASSERT_FALSE(ReadArea(MbmAreaName).has_value());
    WorkDir temporary;
    const std::string folder = temporary.path().string();
    const ScopedVariable tmp("TMP", folder);
    const ScopedVariable temp("TEMP", folder);
    RunningProgram demo(temporary.path(), BesideThisTest(QUELMOR_DEMO));

    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));
    const std::filesystem::path work =
        temporary.path() / ("quelmor-demo-" + std::to_string(GetProcessId(demo.handle())) + "-0");
    EXPECT_NE(ReadText(work / "Quelmor.ini").find("Active4=1"), std::string::npos);
    for (const char* box : {"Sensor 1", "Sensor 2", "Sensor 3", "Sensor 4"}) {
        HWND control = FindByText(main, "Button", box);
        ASSERT_NE(control, nullptr) << box;
        EXPECT_EQ(SendMessageA(control, BM_GETCHECK, 0, 0), BST_CHECKED) << box;
    }

    // The first readout comes after 5 s.
    std::vector<double> shown;
    ASSERT_TRUE(WaitFor([&] { return (shown = ShownTemperatures(main)).size() == 4; }, 30s));
    for (const double celsius : shown) {
        EXPECT_TRUE(InTheSimulatedRooms(celsius)) << celsius;
    }
    const auto companion = ReadArea(CompanionAreaName);
    const auto mbm = ReadArea(MbmAreaName);
    ASSERT_TRUE(companion && mbm);
    const std::vector<double> slots = DecodeCompanion(*companion);
    ASSERT_GE(slots.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(InTheSimulatedRooms(slots[static_cast<std::size_t>(k)])) << "slot " << k + 1;
    }
    const std::vector<SensorRecord> records = DecodeMbm(*mbm);
    ASSERT_EQ(records.size(), 4u);
    for (const SensorRecord& r : records) {
        EXPECT_TRUE(InTheSimulatedRooms(r.current)) << "sensor " << r.sensor;
        EXPECT_GE(r.count, 1);
    }

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(demo.handle(), 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(demo.handle(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    EXPECT_FALSE(ReadArea(CompanionAreaName).has_value());
    EXPECT_FALSE(ReadArea(MbmAreaName).has_value());
}

namespace {

// The stand-in winmm.dll's positions file: a line "<id> <x> <y>" for each joystick plugged in.
// Replaced whole, so that the stand-in never reads half of it.
void SetJoysticks(const std::filesystem::path& folder, const std::string& lines) {
    WriteBytes(folder / "joysticks.new", lines);
    ASSERT_TRUE(MoveFileExW((folder / "joysticks.new").c_str(), (folder / "joysticks.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
}

// The monitor area's records, read until two reads a moment apart agree (the program writes a
// record in two steps).
std::vector<SensorRecord> SettledRecords(const TestArea& mbm) {
    std::vector<SensorRecord> last = DecodeMbm(mbm.bytes());
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(30ms);
        std::vector<SensorRecord> now = DecodeMbm(mbm.bytes());
        if (now == last) {
            return now;
        }
        last = std::move(now);
    }
    return last;
}

std::optional<SensorRecord> RecordOf(const std::vector<SensorRecord>& records, int sensor) {
    for (const SensorRecord& r : records) {
        if (r.sensor == sensor) {
            return r;
        }
    }
    return std::nullopt;
}

// Wine's own word that the program named QUELMOR_PROGRAM loads a native winmm.dll before its
// built-in one, while the object lives (Windows ignores the key).
class StandInOverride {
public:
    StandInOverride() {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, Key().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "winmm", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"),
                           sizeof "native,builtin");
            RegCloseKey(key);
        }
    }
    // The key holds nothing but this value (functions Windows XP has: no RegDeleteTree).
    ~StandInOverride() { RegDeleteKeyA(HKEY_CURRENT_USER, Key().c_str()); }
    StandInOverride(const StandInOverride&) = delete;
    StandInOverride& operator=(const StandInOverride&) = delete;

private:
    static std::string Key() {
        return std::string("Software\\Wine\\AppDefaults\\") + QUELMOR_PROGRAM + "\\DllOverrides";
    }
};

struct ChainChannel {
    double a, b, c;
    int position; // the axis position the stand-in reports
};

// What the program publishes for a channel whose every sample reads `position`: the
// temperature of the core's Steinhart-Hart, rounded as published, and after `count` readouts
// the total of the extended-precision running sum, rounded to a whole number.
double ExpectedCurrent(const ChainChannel& ch) {
    return PublishedValue(SteinhartHart(ch.position, ch.a, ch.b, ch.c).value());
}

long double ExpectedTotal(const ChainChannel& ch, int count) {
    const double temp = SteinhartHart(ch.position, ch.a, ch.b, ch.c).value();
    double total = 0;
    for (int i = 0; i < count; ++i) {
        total = ExtendedSum(total, temp);
    }
    return static_cast<long double>(RoundToWhole(total).value());
}

} // namespace

// The whole chain on the real program: joyGetPos (the test's stand-in) through the bursts and
// Steinhart-Hart to both areas. An unplugged joystick's channels get no readouts while the other
// joystick's go on; plugged in again, it is sampled again from the next readout tick (no device
// announcement comes from a file); the close publishes "no temperature".
TEST(ProgramRun, FromTheJoysticksToTheAreas) {
    TestArea companion(CompanionAreaName, CompanionAreaSize, 0);
    TestArea mbm(MbmAreaName, MbmAreaSize, Owner);

    WorkDir dir;
    const std::filesystem::path program = dir.path() / QUELMOR_PROGRAM;
    std::filesystem::copy_file(BesideThisTest(QUELMOR_PROGRAM), program);
    std::filesystem::copy_file(QUELMOR_STANDIN, dir.path() / "winmm.dll");

    // Channels 1 and 2 on joystick 0 (x, y), 3 and 4 on joystick 1; sensors 1 to 4.
    const std::array<ChainChannel, 4> channels{{
        {1.1135e-3, 2.3657e-4, 7.9004e-8, 9000},
        {1.2e-3, 2.2e-4, 9.5e-8, 12345},
        {1.0e-3, 2.5e-4, 6.0e-8, 15000},
        {1.15e-3, 2.3e-4, 8.25e-8, 7000},
    }};
    std::string settings = "[Options]\r\nTimeMess=1\r\nShowWarning=0\r\n[Sensors]\r\n";
    for (int n = 1; n <= 4; ++n) {
        const ChainChannel& ch = channels[static_cast<std::size_t>(n - 1)];
        char keys[256];
        std::snprintf(keys, sizeof keys, "a%d=%.17g\r\nb%d=%.17g\r\nc%d=%.17g\r\n", n, ch.a, n,
                      ch.b, n, ch.c);
        settings += keys;
        settings += "Active" + std::to_string(n) + "=1\r\nMBM" + std::to_string(n) + "=" +
                    std::to_string(n) + "\r\n";
    }
    WriteBytes(dir.path() / "Quelmor.ini", settings);
    const auto plug = [&](bool second, int thirdPosition) {
        std::string lines = "0 9000 12345\r\n";
        if (second) {
            lines += "1 " + std::to_string(thirdPosition) + " 7000\r\n";
        }
        SetJoysticks(dir.path(), lines);
    };
    plug(true, 15000);

    // Windows takes a winmm.dll beside the program; wine takes it only when told so, here for
    // this program alone.
    const StandInOverride loadStandIn;
    const RunningProgram process(dir.path(), program);

    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = Shown("TfrmMain", "Quelmor")) != nullptr; }));

    // After the first readout: every channel's temperature, in both areas.
    // (Before it, the records say "no temperature" and the count is still the owner's.)
    const auto allRead = [&] {
        const std::vector<SensorRecord> now = SettledRecords(mbm);
        return now.size() == 4 && std::all_of(now.begin(), now.end(), [](const SensorRecord& r) {
                   return r.current != NoValue && r.count >= 1;
               });
    };
    ASSERT_TRUE(WaitFor(allRead, 30s));
    std::vector<SensorRecord> records = SettledRecords(mbm);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const ChainChannel& ch = channels[static_cast<std::size_t>(n - 1)];
        const std::optional<SensorRecord> r = RecordOf(records, n);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->current, ExpectedCurrent(ch));
        EXPECT_EQ(r->lowest, ExpectedCurrent(ch));
        EXPECT_EQ(r->highest, ExpectedCurrent(ch));
        EXPECT_GE(r->count, 1);
        EXPECT_EQ(r->total, ExpectedTotal(ch, r->count));
        EXPECT_EQ(companion.doubleAt(CompanionSlotOffset(n)), ExpectedCurrent(ch));
    }

    // Joystick 1 unplugged: its channels (sensors 3 and 4) get no readouts while joystick 0's
    // go on.
    plug(false, 0);
    std::this_thread::sleep_for(100ms);
    const int first = RecordOf(SettledRecords(mbm), 1)->count;
    const int third = RecordOf(SettledRecords(mbm), 3)->count;
    ASSERT_TRUE(WaitFor([&] { return RecordOf(SettledRecords(mbm), 1)->count >= first + 3; }, 30s));
    records = SettledRecords(mbm);
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        const std::optional<SensorRecord> r = RecordOf(records, n);
        EXPECT_EQ(r->count, third);
        EXPECT_EQ(r->current, ExpectedCurrent(channels[static_cast<std::size_t>(n - 1)]));
    }

    // Plugged in again at another position: its readouts come again, with the new temperature.
    ChainChannel moved = channels[2];
    moved.position = 20000;
    plug(true, moved.position);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::optional<SensorRecord> r = RecordOf(SettledRecords(mbm), 3);
            return r->count >= third + 2 && r->current == ExpectedCurrent(moved);
        },
        30s));
    EXPECT_EQ(companion.doubleAt(CompanionSlotOffset(3)), ExpectedCurrent(moved));

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.handle(), 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.handle(), &code);
    EXPECT_EQ(code, 0u);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(companion.doubleAt(CompanionSlotOffset(n)), NoValue);
        EXPECT_EQ(RecordOf(DecodeMbm(mbm.bytes()), n)->current, NoValue);
    }
}
