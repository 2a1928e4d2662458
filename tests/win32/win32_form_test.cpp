// The Win32 builder: every window's controls exist where the table puts them, with their
// captions, kinds, ranges, fonts, tab order, default and cancel buttons, and the window's
// client size; the view's setters are silent while the user's actions reach `events`.

#include "core/forms/form_table.h"
#include "core/forms/message_seam.h"
#include "gui/win32/message_boxes.h"
#include "gui/win32/win32_form.h"

#include "support/kind_misuses.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

class Win32FormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls,
                                      ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
    }
};

// Lets the window handle what is queued for it.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Lets the window handle what comes for it during `time`, timers among it.
void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Shows the window and makes it the active one, as a user's click on it does.
void Activate(const Win32Form& form) {
    ShowWindow(form.hwnd(), SW_SHOW);
    SetForegroundWindow(form.hwnd());
    Pump();
}

// The selection of an edit: its first and its end character.
std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD begin = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&begin), reinterpret_cast<LPARAM>(&end));
    return {begin, end};
}

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string TextOf(HWND hwnd) {
    char text[512] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

RECT PlaceIn(HWND window, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

POINT Origin(const FormTable& table, const ControlRow& row) {
    POINT p{row.left, row.top};
    for (const ControlRow* parent = FindControl(table, row.parent); parent != nullptr;
         parent = FindControl(table, parent->parent)) {
        p.x += parent->left;
        p.y += parent->top;
    }
    return p;
}

const char* ExpectedClass(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
        return "Static";
    case ControlKind::Edit:
        return "Edit";
    case ControlKind::UpDown:
        return UPDOWN_CLASSA;
    case ControlKind::TrackBar:
        return TRACKBAR_CLASSA;
    default:
        return "Button";
    }
}

struct Window {
    const FormTable& (*table)();
    int clientWidth;
    int clientHeight;
    std::vector<std::string> tabOrder; // the controls Tab visits, from the first
};

const Window Windows[] = {
    {MainFormTable,
     419,
     142,
     {"cbxActive1", "cbxActive2", "cbxActive3", "cbxActive4", "trbMBM1", "trbMBM2", "trbMBM3",
      "trbMBM4"}},
    {KaliFormTable,
     291,
     285,
     {"btnOK", "cbx1", "cbx2", "cbx3", "btnTlow", "btnTmid", "btnThigh", "edtThigh", "edtTmid",
      "edtTlow", "cbx4", "btnCancel"}},
    // Drawn as 319 x 245 with 4-pixel borders and a 19-pixel caption.
    {CoefFormTable,
     311,
     218,
     {"edtA1", "edtB1", "edtC1", "btnOK", "btnCancel", "edtA2", "edtB2", "edtC2", "edtA3", "edtB3",
      "edtC3", "edtA4", "edtB4", "edtC4"}},
    {OptionsFormTable,
     248,
     138,
     {"btnOK", "btnCancel", "trbTimeMess", "cbxMini", "cbxShowWarning"}},
};

} // namespace

TEST_F(Win32FormTest, EveryControlIsWhereItsTableSaysWithItsCaptionAndKind) {
    for (const Window& w : Windows) {
        const FormTable& table = w.table();
        SCOPED_TRACE(table.window.name);
        Win32Form form(table);
        EXPECT_EQ(TextOf(form.hwnd()), table.window.caption);
        RECT client{};
        GetClientRect(form.hwnd(), &client);
        EXPECT_EQ(client.right, w.clientWidth);
        EXPECT_EQ(client.bottom, w.clientHeight);
        EXPECT_EQ(GetWindow(form.hwnd(), GW_OWNER), nullptr);

        for (const ControlRow& row : table.controls) {
            SCOPED_TRACE(row.name);
            HWND hwnd = form.control(row.name);
            if (row.kind == ControlKind::Menu || row.kind == ControlKind::MenuItem ||
                row.kind == ControlKind::Timer) {
                EXPECT_EQ(hwnd, nullptr);
                continue;
            }
            ASSERT_NE(hwnd, nullptr);
            EXPECT_EQ(GetParent(hwnd), form.hwnd());
            EXPECT_STRCASEEQ(ClassOf(hwnd).c_str(), ExpectedClass(row.kind));
            EXPECT_EQ(GetDlgCtrlID(hwnd), ControlId(table, row.name));
            const RECT place = PlaceIn(form.hwnd(), hwnd);
            const POINT at = Origin(table, row);
            EXPECT_EQ(place.left, at.x);
            EXPECT_EQ(place.top, at.y);
            if ((row.flags & AutoSize) == 0) {
                EXPECT_EQ(place.right - place.left, row.width);
                EXPECT_EQ(place.bottom - place.top, row.height);
            }
            if (row.kind != ControlKind::UpDown && row.kind != ControlKind::TrackBar) {
                EXPECT_EQ(TextOf(hwnd), row.caption);
            }
            EXPECT_EQ(IsWindowEnabled(hwnd) == FALSE, (row.flags & Disabled) != 0);

            // "MS Sans Serif" of height -11, bold where the table says so (up-downs and track
            // bars show no text).
            if (row.kind != ControlKind::UpDown && row.kind != ControlKind::TrackBar) {
                LOGFONTA font{};
                GetObjectA(reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0)),
                           sizeof font, &font);
                EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
                EXPECT_EQ(font.lfHeight, -11);
                EXPECT_EQ(font.lfWeight, (row.flags & Bold) != 0 ? FW_BOLD : FW_NORMAL);
            }

            const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
            if (row.kind == ControlKind::Button) {
                EXPECT_EQ((style & 0xF) == BS_DEFPUSHBUTTON, (row.flags & IsDefault) != 0);
                EXPECT_EQ(GetDlgCtrlID(hwnd) == IDCANCEL, (row.flags & IsCancel) != 0);
            }
            if (row.kind == ControlKind::UpDown) {
                int low = 0;
                int high = 0;
                SendMessageA(hwnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                             reinterpret_cast<LPARAM>(&high));
                EXPECT_EQ(low, 1);
                EXPECT_EQ(high, 32);
                EXPECT_NE(style & UDS_HORZ, 0);
                EXPECT_EQ(style & (UDS_WRAP | UDS_SETBUDDYINT | UDS_AUTOBUDDY), 0);
                EXPECT_EQ(SendMessageA(hwnd, UDM_GETBUDDY, 0, 0), 0);
            }
            if (row.kind == ControlKind::TrackBar) {
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETRANGEMIN, 0, 0), 1);
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0), 12);
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETPOS, 0, 0), 1);
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETTHUMBLENGTH, 0, 0), 12);
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETLINESIZE, 0, 0), 1);
                EXPECT_EQ(SendMessageA(hwnd, TBM_GETPAGESIZE, 0, 0), 1);
                // Ticks below a horizontal bar: TBS_BOTTOM and TBS_HORZ are the zero bits.
                EXPECT_EQ(style & (TBS_VERT | TBS_TOP | TBS_BOTH | TBS_NOTICKS), 0);
                EXPECT_NE(style & TBS_AUTOTICKS, 0);
                EXPECT_NE(style & TBS_FIXEDLENGTH, 0);
            }
        }
    }
}

TEST_F(Win32FormTest, TabWalksTheTableOrder) {
    for (const Window& w : Windows) {
        const FormTable& table = w.table();
        SCOPED_TRACE(table.window.name);
        Win32Form form(table);
        HWND first = form.control(w.tabOrder.front());
        std::vector<std::string> visited;
        HWND at = first;
        do {
            for (const ControlRow& row : table.controls) {
                if (form.control(row.name) == at) {
                    visited.push_back(row.name);
                }
            }
            at = GetNextDlgTabItem(form.hwnd(), at, FALSE);
        } while (at != nullptr && at != first && visited.size() <= table.controls.size());
        // The disabled Apply buttons are passed over.
        EXPECT_EQ(visited, w.tabOrder);
    }
}

TEST_F(Win32FormTest, MainMenuHasTheTableItemsUnderTheirIds) {
    const FormTable& table = MainFormTable();
    Win32Form form(table);
    HMENU bar = GetMenu(form.hwnd());
    ASSERT_NE(bar, nullptr);
    const char* menus[] = {"File", "Options", "Help"};
    const std::vector<std::vector<const char*>> items = {
        {"Beenden1"},
        {"mnuCalibrate", "Koeffizienten1", "mnuMisc"},
        {"mnuWebsite", "mnuDraventOrg"}};
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    for (int m = 0; m < 3; ++m) {
        char text[128] = {};
        GetMenuStringA(bar, static_cast<UINT>(m), text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, menus[m]);
        HMENU sub = GetSubMenu(bar, m);
        ASSERT_EQ(GetMenuItemCount(sub), static_cast<int>(items[m].size()));
        for (std::size_t i = 0; i < items[m].size(); ++i) {
            const ControlRow* row = FindControl(table, items[m][i]);
            EXPECT_EQ(GetMenuItemID(sub, static_cast<int>(i)),
                      static_cast<UINT>(ControlId(table, row->name)));
            GetMenuStringA(sub, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, row->caption);
        }
    }
}

TEST_F(Win32FormTest, SettersAreSilentAndTheUsersActionsAreForwarded) {
    std::vector<std::string> events;
    Win32Form main(MainFormTable());
    // The sampling timers run from creation; their ticks are not what this is about.
    main.events = [&](std::string_view name) {
        if (!name.starts_with("tmr")) {
            events.emplace_back(name);
        }
    };

    // Check box: the program's tick says nothing, a click does.
    main.setChecked("cbxActive2", true);
    EXPECT_TRUE(main.checked("cbxActive2"));
    SendMessageW(main.control("cbxActive2"), BM_CLICK, 0, 0);
    EXPECT_FALSE(main.checked("cbxActive2"));

    // Up-down: the program's position is kept within 1 to 32; an arrow press at the end of the
    // range changes nothing and says nothing; one that moves it is forwarded.
    HWND upDown = main.control("trbMBM1");
    main.setPosition("trbMBM1", 40);
    EXPECT_EQ(main.position("trbMBM1"), 32);
    RECT arrows{};
    GetClientRect(upDown, &arrows);
    const auto press = [&](int x) {
        const LPARAM at = MAKELPARAM(x, arrows.bottom / 2);
        SendMessageW(upDown, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(upDown, WM_LBUTTONUP, 0, at);
        Pump();
    };
    press(arrows.right * 3 / 4); // raise, at 32
    EXPECT_EQ(main.position("trbMBM1"), 32);
    press(arrows.right / 4); // lower
    EXPECT_EQ(main.position("trbMBM1"), 31);

    // Menu items by their ids.
    SendMessageW(main.hwnd(), WM_COMMAND,
                 static_cast<WPARAM>(ControlId(MainFormTable(), "mnuMisc")), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"cbxActive2", "trbMBM1", "mnuMisc"}));

    // An auto-sized label fits its text.
    main.setText("lblT1", "21.5 \xC2\xB0"
                          "C (min:20.0 max:23.0)");
    EXPECT_EQ(main.text("lblT1"), "21.5 \xC2\xB0"
                                  "C (min:20.0 max:23.0)");
    const RECT wide = PlaceIn(main.hwnd(), main.control("lblT1"));
    main.setText("lblT1", "1");
    const RECT narrow = PlaceIn(main.hwnd(), main.control("lblT1"));
    EXPECT_GT(wide.right - wide.left, 100);
    EXPECT_LT(narrow.right - narrow.left, 20);
    EXPECT_GT(narrow.bottom - narrow.top, 0);

    // Edit: the program's text says nothing, the user's does.
    events.clear();
    Win32Form kali(KaliFormTable());
    kali.events = [&](std::string_view name) { events.emplace_back(name); };
    kali.setText("edtTlow", "10");
    EXPECT_EQ(kali.text("edtTlow"), "10");
    EXPECT_TRUE(events.empty());
    SendMessageW(kali.control("edtTlow"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"12"));
    EXPECT_EQ(events, std::vector<std::string>{"edtTlow"});

    // Misc options: the track bar reports its scrolls.
    events.clear();
    Win32Form options(OptionsFormTable());
    options.events = [&](std::string_view name) { events.emplace_back(name); };
    options.setPosition("trbTimeMess", 0);
    EXPECT_EQ(options.position("trbTimeMess"), 1);
    SendMessageW(options.control("trbTimeMess"), WM_KEYDOWN, VK_RIGHT, 0);
    Pump();
    EXPECT_EQ(options.position("trbTimeMess"), 2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "trbTimeMess");
}

// Enter presses the default button, Escape the cancel button; the calibration dialog has no
// cancel button, so Escape does nothing there, and its default is Cancel.
TEST_F(Win32FormTest, DialogKeysPressTheDefaultAndCancelButtons) {
    struct Case {
        const FormTable& (*table)();
        const char* focus;
        WPARAM key;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {OptionsFormTable, "cbxMini", VK_ESCAPE, {"btnCancel"}},
        {OptionsFormTable, "cbxMini", VK_RETURN, {"btnOK"}},
        {CoefFormTable, "edtB2", VK_ESCAPE, {"btnCancel"}},
        {CoefFormTable, "edtB2", VK_RETURN, {"btnOK"}},
        {KaliFormTable, "edtTmid", VK_ESCAPE, {}},
        {KaliFormTable, "edtTmid", VK_RETURN, {"btnCancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table().window.name) + " " + c.focus + " " +
                     (c.key == VK_ESCAPE ? "Escape" : "Enter"));
        Win32Form form(c.table());
        std::vector<std::string> events;
        form.events = [&](std::string_view name) { events.emplace_back(name); };
        ShowWindow(form.hwnd(), SW_SHOW);
        SetForegroundWindow(form.hwnd());
        form.setFocus(c.focus);
        MSG key{};
        key.hwnd = form.control(c.focus);
        key.message = WM_KEYDOWN;
        key.wParam = c.key;
        EXPECT_TRUE(IsDialogMessageW(form.hwnd(), &key));
        Pump();
        EXPECT_EQ(events, c.expected);
    }
}

TEST_F(Win32FormTest, QueuedAnswersStandInForMessageBoxes) {
    MessageSeam::Reset();
    MessageSeam::Record();
    MessageSeam::AnswerNext(MessageAnswer::Cancel);
    MessageSeam::AnswerNext(MessageAnswer::Ok);
    const std::vector<Message>& asked = MessageSeam::Asked();
    Win32Form form(OptionsFormTable());
    EXPECT_EQ(form.showMessage({"Exit Quelmor", "Really?", MessageButtons::OkCancel}),
              MessageAnswer::Cancel);
    form.reportError("Unable to write to .\\Quelmor.ini");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Exit Quelmor");
    EXPECT_EQ(asked[1].title, "Quelmor");
    EXPECT_EQ(asked[1].text, "Unable to write to .\\Quelmor.ini");
    EXPECT_EQ(asked[1].icon, MessageIcon::Stop);
    EXPECT_EQ(asked[1].buttons, MessageButtons::Ok);
    EXPECT_EQ(MessageSeam::AnswersLeft(), 0u);
    MessageSeam::Reset();
}

// Asking a control for what its kind cannot do is the program's mistake: an error, as in the
// Qt windows, never passed over; the control stays as it was.
TEST_F(Win32FormTest, AskingAControlForWhatItsKindCannotDoIsAnError) {
    Win32Form form(OptionsFormTable());
    form.setChecked("cbxMini", true);
    form.setPosition("trbTimeMess", 3);
    const std::string caption = form.text("lblTimeMess");
    const KindMisuses misuses = OptionsKindMisuses(form);
    for (const auto& [what, misuse] : misuses) {
        SCOPED_TRACE(what);
        std::string error;
        try {
            misuse();
        } catch (const std::logic_error& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("is of another kind"), std::string::npos) << error;
    }
    EXPECT_TRUE(form.checked("cbxMini"));
    EXPECT_EQ(form.position("trbTimeMess"), 3);
    EXPECT_EQ(form.text("lblTimeMess"), caption);
}

// Apply disables itself when it is pressed. The focus it had goes on to the next control in tab
// order (an edit's text selected, as Tab leaves it), so the keys still reach the dialog: Escape
// presses Cancel.
TEST_F(Win32FormTest, ADisabledControlPassesTheFocusOnAndTheKeysStillWork) {
    const struct {
        const FormTable& (*table)();
        const char* next;
        const char* nextText;
    } cases[] = {
        {OptionsFormTable, "trbTimeMess", nullptr},
        {CoefFormTable, "edtA2", "0.00125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table().window.name);
        Win32Form form(c.table());
        std::vector<std::string> events;
        form.events = [&](std::string_view name) {
            events.emplace_back(name);
            if (name == "btnApply") {
                form.setEnabled("btnApply", false);
            }
        };
        if (c.nextText != nullptr) {
            form.setText(c.next, c.nextText);
        }
        form.setEnabled("btnApply", true);
        Activate(form);
        HWND apply = form.control("btnApply");
        form.setFocus("btnApply");
        ASSERT_EQ(GetFocus(), apply);

        // The space bar presses the button that has the focus.
        SendMessageW(apply, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageW(apply, WM_KEYUP, VK_SPACE, 0);
        Pump();
        EXPECT_EQ(events, std::vector<std::string>{"btnApply"});
        EXPECT_FALSE(form.enabled("btnApply"));
        EXPECT_EQ(GetFocus(), form.control(c.next));
        if (c.nextText != nullptr) {
            EXPECT_EQ(Selection(form.control(c.next)),
                      std::make_pair(DWORD{0}, static_cast<DWORD>(std::string(c.nextText).size())));
        }

        MSG key{};
        key.hwnd = GetFocus();
        key.message = WM_KEYDOWN;
        key.wParam = VK_ESCAPE;
        EXPECT_TRUE(key.hwnd != nullptr && IsDialogMessageW(form.hwnd(), &key));
        Pump();
        EXPECT_EQ(events, (std::vector<std::string>{"btnApply", "btnCancel"}));
    }
}

// A step whose handler opens a message box (a refused write of the settings file): the mouse
// button is released on the box, not on the arrow. However long the box stays and whatever
// happens after it, that one press makes one step and one box.
TEST_F(Win32FormTest, OneArrowPressIsOneStepWhenItsHandlerOpensABox) {
    Win32Form main(MainFormTable());
    int steps = 0;
    main.events = [&](std::string_view name) {
        if (name == "trbMBM1") {
            ++steps;
            if (steps <= 3) { // a few, so that a fault shows without running on for ever
                main.showMessage({"Step refused", "Unable to write to .\\Quelmor.ini",
                                  MessageButtons::Ok, MessageIcon::Stop});
            }
        }
    };
    main.setPosition("trbMBM1", 10);
    Activate(main);

    // The user reads the box for a moment and presses its OK.
    std::atomic<bool> over{false};
    std::atomic<int> boxes{0};
    std::thread user([&] {
        while (!over) {
            HWND box = FindWindowA("#32770", "Step refused");
            if (box != nullptr && IsWindowVisible(box)) {
                ++boxes;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                while (!over && IsWindow(box) && IsWindowVisible(box)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    HWND upDown = main.control("trbMBM1");
    RECT arrows{};
    GetClientRect(upDown, &arrows);
    PostMessageW(upDown, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(arrows.right * 3 / 4, arrows.bottom / 2)); // raise
    // Longer than the arrow's delay before it repeats.
    PumpFor(std::chrono::milliseconds(1500));
    over = true;
    user.join();

    EXPECT_EQ(steps, 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(main.position("trbMBM1"), 11);
    EXPECT_NE(GetCapture(), upDown);

    // Without a box, an arrow held down goes on stepping until it is released.
    steps = 0;
    main.setPosition("trbMBM1", 1);
    PostMessageW(upDown, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(arrows.right * 3 / 4, arrows.bottom / 2));
    main.events = [&](std::string_view name) { steps += name == "trbMBM1" ? 1 : 0; };
    PumpFor(std::chrono::milliseconds(1000));
    SendMessageW(upDown, WM_LBUTTONUP, 0, MAKELPARAM(arrows.right * 3 / 4, arrows.bottom / 2));
    Pump();
    const int held = steps;
    EXPECT_GE(held, 3);
    EXPECT_EQ(main.position("trbMBM1"), 1 + held);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(steps, held);
}

// The control that had the focus has it again when its window comes back (shown after being
// hidden, restored after being minimized), not the frame. An edit that gets the focus as the
// window opens or by a dialog key has its text selected.
TEST_F(Win32FormTest, TheFocusComesBackToItsControlAndEditsOpenSelected) {
    Win32Form form(CoefFormTable());
    for (const char* edit : {"edtA1", "edtB1", "edtC1", "edtB2"}) {
        form.setText(edit, "0.00125");
    }
    form.setFocus("edtA1"); // chosen while hidden
    form.showFirstTime(SW_SHOW);
    SetForegroundWindow(form.hwnd());
    Pump();
    EXPECT_EQ(GetFocus(), form.control("edtA1"));
    EXPECT_EQ(Selection(form.control("edtA1")), std::make_pair(DWORD{0}, DWORD{7}));

    // The next tab stop, as the dialog keys ask for it.
    SendMessageW(form.control("edtB1"), EM_SETSEL, 0, 0);
    SendMessageW(form.hwnd(), WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), form.control("edtB1"));
    EXPECT_EQ(Selection(form.control("edtB1")), std::make_pair(DWORD{0}, DWORD{7}));

    // A click puts the caret into the text; that is where it is again when the window is back.
    SetFocus(form.control("edtB2"));
    SendMessageW(form.control("edtB2"), EM_SETSEL, 3, 3);
    const struct {
        const char* what;
        int away;
        int back;
    } ways[] = {
        {"hidden and shown", SW_HIDE, SW_SHOW},
        {"minimized and restored", SW_MINIMIZE, SW_RESTORE},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        if (way.away == SW_MINIMIZE) {
            SendMessageW(form.hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else {
            ShowWindow(form.hwnd(), way.away);
        }
        Pump();
        if (way.away == SW_HIDE) {
            EXPECT_NE(GetFocus(), form.control("edtB2")); // a hidden window has no focus
        }
        ShowWindow(form.hwnd(), way.back);
        SetForegroundWindow(form.hwnd());
        Pump();
        EXPECT_EQ(GetFocus(), form.control("edtB2"));
        EXPECT_EQ(Selection(form.control("edtB2")), std::make_pair(DWORD{3}, DWORD{3}));
    }
}

namespace {

// What the user does with the message box the window under test opened: notes its owner and
// answers it with a button.
struct BoxAnswer {
    DWORD thread = 0;
    WPARAM button = IDOK;
    std::atomic<HWND> box{nullptr};
    std::atomic<HWND> owner{nullptr};
};

BOOL CALLBACK FindShownBox(HWND window, LPARAM param) {
    auto* answer = reinterpret_cast<BoxAnswer*>(param);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (IsWindowVisible(window) != FALSE && std::string_view(className) == "#32770") {
        answer->box = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// A message box belongs to the window it is about: that window waits for it, and afterwards it
// is the active window again with the focus on the control that had it, so the keys work at
// once. The same for a box answered with OK, one answered with Cancel and the error report.
TEST_F(Win32FormTest, AfterAMessageBoxItsWindowIsActiveWithItsFocusedControl) {
    const struct {
        const char* what;
        WPARAM button;
        bool report;
    } boxes[] = {
        {"a box answered with OK", IDOK, false},
        {"a question answered with Cancel", IDCANCEL, false},
        {"the error report", IDOK, true},
    };
    Win32Form form(OptionsFormTable());
    std::vector<std::string> events;
    form.events = [&](std::string_view name) { events.emplace_back(name); };
    Activate(form);
    form.setFocus("cbxMini");
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.what);
        ASSERT_EQ(GetFocus(), form.control("cbxMini"));
        BoxAnswer answer;
        answer.thread = GetCurrentThreadId();
        answer.button = b.button;
        std::thread user([&answer] {
            for (int i = 0; i < 500 && answer.box == nullptr; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EnumThreadWindows(answer.thread, FindShownBox, reinterpret_cast<LPARAM>(&answer));
            }
            if (answer.box != nullptr) {
                answer.owner = GetWindow(answer.box, GW_OWNER);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                PostMessageA(answer.box, WM_COMMAND, answer.button, 0);
            }
        });
        if (b.report) {
            form.reportError("Unable to write to .\\Quelmor.ini");
        } else {
            form.showMessage({"Exit Quelmor", "Really exit?",
                              b.button == IDCANCEL ? MessageButtons::OkCancel : MessageButtons::Ok,
                              MessageIcon::None});
        }
        user.join();
        Pump();
        ASSERT_NE(answer.box, nullptr);
        EXPECT_EQ(answer.owner, form.hwnd());
        EXPECT_EQ(GetActiveWindow(), form.hwnd());
        EXPECT_EQ(GetFocus(), form.control("cbxMini"));
    }

    // Escape reaches the window and presses its Cancel.
    MSG key{};
    key.hwnd = GetFocus();
    key.message = WM_KEYDOWN;
    key.wParam = VK_ESCAPE;
    EXPECT_TRUE(key.hwnd != nullptr && IsDialogMessageW(form.hwnd(), &key));
    Pump();
    EXPECT_EQ(events, std::vector<std::string>{"btnCancel"});
}

namespace {

// A key press as the message loop hands it to the dialog keys first.
bool PressKey(HWND window, WPARAM key) {
    MSG press{};
    press.hwnd = GetFocus();
    press.message = WM_KEYDOWN;
    press.wParam = key;
    const bool taken = press.hwnd != nullptr && IsDialogMessageW(window, &press) != FALSE;
    Pump();
    return taken;
}

} // namespace

// A focused up-down takes the arrow keys: one press, one step within its range, heard as a
// press on its arrow. Arrows elsewhere move the focus among the controls that take it, never
// onto a label or a group box.
TEST_F(Win32FormTest, ArrowKeysStepAFocusedUpDownAndNeverFocusALabel) {
    Win32Form main(MainFormTable());
    std::vector<std::string> events;
    main.events = [&](std::string_view name) {
        if (name.starts_with("trbMBM")) { // not the timers' ticks
            events.emplace_back(name);
        }
    };
    main.setPosition("trbMBM2", 31);
    Activate(main);
    main.setFocus("trbMBM2");
    const struct {
        WPARAM key;
        int position;
    } presses[] = {{VK_RIGHT, 32}, {VK_RIGHT, 32}, {VK_UP, 32},   {VK_LEFT, 31},
                   {VK_DOWN, 30},  {VK_LEFT, 29},  {VK_RIGHT, 30}};
    int steps = 0;
    int before = 31;
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        EXPECT_TRUE(PressKey(main.hwnd(), press.key));
        EXPECT_EQ(main.position("trbMBM2"), press.position);
        steps += press.position != before ? 1 : 0;
        before = press.position;
        EXPECT_EQ(events.size(), static_cast<std::size_t>(steps));
        EXPECT_EQ(GetFocus(), main.control("trbMBM2"));
    }
    EXPECT_EQ(events, std::vector<std::string>(static_cast<std::size_t>(steps), "trbMBM2"));

    // From a check box the arrows walk the controls that take the focus.
    std::vector<HWND> focusable;
    for (const char* stem : {"cbxActive", "trbMBM"}) {
        for (int n = 1; n <= 4; ++n) {
            focusable.push_back(main.control(stem + std::to_string(n)));
        }
    }
    main.setFocus("cbxActive1");
    const WPARAM keys[] = {VK_DOWN,  VK_DOWN,  VK_DOWN,  VK_DOWN,  VK_DOWN, VK_UP,   VK_UP,
                           VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_LEFT, VK_LEFT, VK_LEFT};
    for (WPARAM key : keys) {
        SCOPED_TRACE(key);
        PressKey(main.hwnd(), key);
        EXPECT_NE(std::find(focusable.begin(), focusable.end(), GetFocus()), focusable.end())
            << ClassOf(GetFocus()) << " \"" << TextOf(GetFocus()) << "\"";
    }
}

// After Apply (which then disables itself) OK keeps the look of the default button, the one that
// Enter presses, however Apply was reached: by a click, or by Tab (which gives it the default
// look while it has the focus) and the space bar.
TEST_F(Win32FormTest, AfterApplyOkKeepsTheDefaultButtonsLook) {
    const auto type = [](HWND button) {
        return GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
    };
    for (const FormTable& (*table)() : {OptionsFormTable, CoefFormTable}) {
        for (bool byKeyboard : {false, true}) {
            SCOPED_TRACE(std::string(table().window.name) +
                         (byKeyboard ? " by keyboard" : " by click"));
            Win32Form form(table());
            form.events = [&](std::string_view name) {
                if (name == "btnApply") {
                    form.setEnabled("btnApply", false);
                }
            };
            form.setEnabled("btnApply", true);
            Activate(form);
            HWND apply = form.control("btnApply");
            HWND ok = form.control("btnOK");
            ASSERT_EQ(type(ok), BS_DEFPUSHBUTTON);
            if (byKeyboard) {
                form.setFocus("btnCancel");
                PressKey(form.hwnd(), VK_TAB);
                ASSERT_EQ(GetFocus(), apply);
                SendMessageW(apply, WM_KEYDOWN, VK_SPACE, 0);
                SendMessageW(apply, WM_KEYUP, VK_SPACE, 0);
            } else {
                RECT r{};
                GetClientRect(apply, &r);
                PostMessageW(apply, WM_LBUTTONDOWN, MK_LBUTTON,
                             MAKELPARAM(r.right / 2, r.bottom / 2));
                PostMessageW(apply, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
            }
            PumpFor(std::chrono::milliseconds(100));
            EXPECT_FALSE(form.enabled("btnApply"));
            EXPECT_EQ(type(ok), BS_DEFPUSHBUTTON);
            EXPECT_EQ(type(apply), BS_PUSHBUTTON);
        }
    }
}
