#include "gui/win32/win32_form.h"

#include "gui/win32/message_boxes.h"
#include "gui/win32/win32_text.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

constexpr int FirstControlId = 1000;

// What a label grown to the right keeps clear of: the control beside it, the edge of its
// parent's area.
constexpr int ControlGap = 8;
constexpr int EdgeGap = 4;

HINSTANCE instance() {
    return GetModuleHandleW(nullptr);
}

bool has(unsigned flags, unsigned flag) {
    return (flags & flag) != 0;
}

// Counts a running handler for as long as it runs, however it ends.
class Counting {
public:
    explicit Counting(int& count) : m_count(count) { ++m_count; }
    ~Counting() { --m_count; }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    int& m_count;
};

// How wide a label may grow in the room the table leaves it to its right.
int widthWithin(const RoomToTheRight& room) {
    int width = room.toEdge - EdgeGap;
    if (room.toControl) {
        width = std::min(width, *room.toControl - ControlGap);
    }
    return width;
}

// The up-down class's own window procedure, which every up-down of ours passes on to.
WNDPROC upDownProcedure = nullptr;

// An up-down takes the arrow keys, as one attached to its buddy does: each press steps it once
// within its range (right and up raise, left and down lower), and its window hears the step
// as it hears a press on an arrow. The dialog keys leave the arrows to it.
LRESULT CALLBACK UpDownKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) {
        return CallWindowProcW(upDownProcedure, hwnd, message, wParam, lParam) | DLGC_WANTARROWS;
    }
    if (message == WM_KEYDOWN &&
        (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)) {
        const int step = wParam == VK_RIGHT || wParam == VK_UP ? 1 : -1;
        int low = 0;
        int high = 0;
        SendMessageW(hwnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                     reinterpret_cast<LPARAM>(&high));
        const int now = static_cast<int>(SendMessageW(hwnd, UDM_GETPOS32, 0, 0));
        const int next = std::clamp(now + step, std::min(low, high), std::max(low, high));
        if (next != now) {
            SendMessageW(hwnd, UDM_SETPOS32, 0, next);
            const bool horizontal = (GetWindowLongPtrW(hwnd, GWL_STYLE) & UDS_HORZ) != 0;
            SendMessageW(GetAncestor(hwnd, GA_PARENT), horizontal ? WM_HSCROLL : WM_VSCROLL,
                         MAKEWPARAM(SB_THUMBPOSITION, next), reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    return CallWindowProcW(upDownProcedure, hwnd, message, wParam, lParam);
}

} // namespace

int ControlId(const FormTable& table, std::string_view name) {
    for (std::size_t i = 0; i < table.controls.size(); ++i) {
        const ControlRow& row = table.controls[i];
        if (name == row.name) {
            if (row.kind == ControlKind::Button && has(row.flags, IsCancel)) {
                return IDCANCEL;
            }
            return FirstControlId + static_cast<int>(i);
        }
    }
    return 0;
}

Win32Form::Win32Form(const FormTable& table, HWND owner) : m_table(table) {
    m_font = CreateFontA(table.window.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, table.window.fontName);
    m_boldFont = CreateFontA(table.window.fontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, table.window.fontName);
    createMenu();
    createWindow(owner);
    createControls();
    orderTabs();
}

Win32Form::~Win32Form() {
    m_timers.clear();
    if (m_hwnd != nullptr) {
        // Whatever the window still hears while it goes is not ours to handle any more.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    } else if (m_menu != nullptr) {
        DestroyMenu(m_menu);
    }
    DeleteObject(m_font);
    DeleteObject(m_boldFont);
}

void Win32Form::createMenu() {
    if (*m_table.window.menu == '\0') {
        return;
    }
    std::map<std::string, HMENU, std::less<>> menus;
    for (const ControlRow& row : m_table.controls) {
        if (row.kind == ControlKind::Menu) {
            if (row.name == std::string_view(m_table.window.menu)) {
                m_menu = CreateMenu();
                menus[row.name] = m_menu;
                continue;
            }
            const auto parent = menus.find(std::string_view(row.parent));
            if (parent == menus.end()) {
                continue;
            }
            HMENU sub = CreatePopupMenu();
            AppendMenuW(parent->second, MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                        Widen(row.caption).c_str());
            menus[row.name] = sub;
        } else if (row.kind == ControlKind::MenuItem) {
            const auto parent = menus.find(std::string_view(row.parent));
            if (parent != menus.end()) {
                AppendMenuW(parent->second, MF_STRING,
                            static_cast<UINT_PTR>(ControlId(m_table, row.name)),
                            Widen(row.caption).c_str());
            }
        }
    }
}

namespace {

// Registers the window's class once per program, with the program's icon.
void registerWindowClass(const WindowRow& w, WNDPROC procedure) {
    static std::set<std::string> registered;
    if (!registered.contains(w.className)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedure;
        wc.hInstance = instance();
        // The program's icon (resource 1); a program without one shows the system's.
        wc.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(1));
        if (wc.hIcon == nullptr) {
            wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        }
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        const std::wstring className = Widen(w.className);
        wc.lpszClassName = className.c_str();
        if (RegisterClassExW(&wc) == 0) {
            throw std::runtime_error("Unable to register the window class");
        }
        registered.insert(w.className);
    }
}

} // namespace

void Win32Form::createWindow(HWND owner) {
    const WindowRow& w = m_table.window;
    registerWindowClass(w, WindowProc);

    DWORD style = WS_CAPTION;
    DWORD exStyle = 0;
    switch (w.border) {
    case BorderStyle::Single:
        style |= WS_OVERLAPPED;
        break;
    case BorderStyle::Dialog:
        style |= WS_POPUP;
        exStyle |= WS_EX_DLGMODALFRAME;
        break;
    case BorderStyle::Sizeable:
        style |= WS_OVERLAPPED | WS_THICKFRAME;
        break;
    }
    if (has(w.titleButtons, SystemMenu)) {
        style |= WS_SYSMENU;
    }
    if (has(w.titleButtons, MinimizeBox)) {
        style |= WS_MINIMIZEBOX;
    }
    if (has(w.titleButtons, MaximizeBox)) {
        style |= WS_MAXIMIZEBOX;
    }

    // Today's frames are wider than the one a table's outer size was measured with: the window
    // is made with the client area that frame left, which is what its controls need.
    const ClientArea area = DrawnClientArea(w);
    RECT r{0, 0, area.width, area.height};
    AdjustWindowRectEx(&r, style, m_menu != nullptr, exStyle);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (w.centred) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    m_hwnd = CreateWindowExW(exStyle, Widen(w.className).c_str(), Widen(w.caption).c_str(), style,
                             x, y, width, height, owner, m_menu, instance(), this);
    if (m_hwnd == nullptr) {
        throw std::runtime_error("Unable to create the window");
    }
}

POINT Win32Form::origin(const ControlRow& row) const {
    POINT p{row.left, row.top};
    const ControlRow* parent = FindControl(m_table, row.parent);
    while (parent != nullptr) {
        p.x += parent->left;
        p.y += parent->top;
        parent = FindControl(m_table, parent->parent);
    }
    return p;
}

namespace {

// The Win32 class and styles of a control of the table.
struct ControlClass {
    const wchar_t* name = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
};

ControlClass classOf(const ControlRow& row) {
    ControlClass c;
    switch (row.kind) {
    case ControlKind::Label:
        c.style |= SS_NOPREFIX | (has(row.flags, WordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP);
        break;
    case ControlKind::Edit:
        c.name = L"EDIT";
        c.style |= ES_LEFT | ES_AUTOHSCROLL;
        c.exStyle |= WS_EX_CLIENTEDGE;
        break;
    case ControlKind::CheckBox:
        c.name = L"BUTTON";
        c.style |= BS_AUTOCHECKBOX;
        break;
    case ControlKind::Button:
        c.name = L"BUTTON";
        c.style |= has(row.flags, IsDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        break;
    case ControlKind::GroupBox:
        c.name = L"BUTTON";
        c.style |= BS_GROUPBOX;
        break;
    case ControlKind::UpDown:
        // Not attached to a buddy: the handler writes the label beside it. No wrap-around.
        c.name = UPDOWN_CLASSW;
        c.style |= has(row.flags, Horizontal) ? UDS_HORZ : 0;
        break;
    case ControlKind::TrackBar:
        c.name = TRACKBAR_CLASSW;
        c.style |= TBS_AUTOTICKS | (has(row.flags, Horizontal) ? TBS_HORZ : TBS_VERT);
        c.style |= has(row.flags, TicksBelow) ? TBS_BOTTOM : TBS_BOTH;
        c.style |= row.thumbLength > 0 ? TBS_FIXEDLENGTH : 0;
        break;
    default:
        break;
    }
    if (has(row.flags, Disabled)) {
        c.style |= WS_DISABLED;
    }
    if (row.tabOrder != NotInTabOrder && TakesFocus(row.kind)) {
        c.style |= WS_TABSTOP;
    }
    return c;
}

// The start state the table gives a control beyond its caption: tick, range and position.
void setStartState(HWND hwnd, const ControlRow& row) {
    switch (row.kind) {
    case ControlKind::CheckBox:
        SendMessageW(hwnd, BM_SETCHECK, has(row.flags, Checked) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ControlKind::UpDown:
        SendMessageW(hwnd, UDM_SETRANGE32, static_cast<WPARAM>(row.minimum),
                     static_cast<LPARAM>(row.maximum));
        SendMessageW(hwnd, UDM_SETPOS32, 0, row.position);
        break;
    case ControlKind::TrackBar:
        SendMessageW(hwnd, TBM_SETRANGEMIN, FALSE, row.minimum);
        SendMessageW(hwnd, TBM_SETRANGEMAX, FALSE, row.maximum);
        SendMessageW(hwnd, TBM_SETTICFREQ, 1, 0);
        if (row.step > 0) {
            SendMessageW(hwnd, TBM_SETLINESIZE, 0, row.step);
            SendMessageW(hwnd, TBM_SETPAGESIZE, 0, row.step);
        }
        if (row.thumbLength > 0) {
            SendMessageW(hwnd, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(row.thumbLength), 0);
        }
        SendMessageW(hwnd, TBM_SETPOS, TRUE, row.position);
        break;
    default:
        break;
    }
}

} // namespace

void Win32Form::createControls() {
    for (const ControlRow& row : m_table.controls) {
        if (row.kind == ControlKind::Timer) {
            addTimer(row);
        } else if (IsWindowOfItsOwn(row.kind)) {
            createControl(row);
        }
    }
}

void Win32Form::addTimer(const ControlRow& row) {
    const int id = ControlId(m_table, row.name);
    auto timer = std::make_unique<Win32Timer>(m_hwnd, static_cast<UINT_PTR>(id), row.interval,
                                              has(row.flags, Running));
    timer->onTimer = [this, name = std::string(row.name)] { forward(name); };
    m_timerNames[timer->id()] = row.name;
    m_timers.push_back(std::move(timer));
}

void Win32Form::createControl(const ControlRow& row) {
    const int id = ControlId(m_table, row.name);
    const ControlClass c = classOf(row);
    const POINT at = origin(row);
    const std::wstring caption =
        row.kind == ControlKind::UpDown || row.kind == ControlKind::TrackBar ? std::wstring()
                                                                             : Widen(row.caption);
    HWND hwnd = CreateWindowExW(
        c.exStyle, c.name, caption.c_str(), c.style, at.x, at.y, row.width, row.height, m_hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
    if (hwnd == nullptr) {
        throw std::runtime_error(std::string("Unable to create the control ") + row.name);
    }
    SendMessageW(hwnd, WM_SETFONT,
                 reinterpret_cast<WPARAM>(has(row.flags, Bold) ? m_boldFont : m_font), FALSE);
    setStartState(hwnd, row);
    if (row.kind == ControlKind::UpDown) {
        const auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(UpDownKeys)));
        if (upDownProcedure == nullptr) {
            upDownProcedure = previous;
        }
    }
    if (row.kind == ControlKind::Button && has(row.flags, IsDefault)) {
        m_defaultId = id;
    }
    const auto placed = m_controls.emplace(row.name, Control{&row, hwnd, id, row.position}).first;
    if (row.kind == ControlKind::Label && has(row.flags, AutoSize)) {
        fitLabel(placed->second);
    }
}

void Win32Form::orderTabs() {
    // Creation put every control at the bottom of the z-order; stacked as the table stacks them,
    // the dialog keys walk the tab order.
    HWND after = HWND_TOP;
    for (const ControlRow* row : ZOrder(m_table)) {
        HWND hwnd = m_controls.find(std::string_view(row->name))->second.hwnd;
        SetWindowPos(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = hwnd;
    }
}

void Win32Form::fitLabel(const Control& control) {
    const ControlRow& row = *control.row;
    const int length = GetWindowTextLengthW(control.hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control.hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));

    HDC dc = GetDC(control.hwnd);
    HGDIOBJ old = SelectObject(dc, has(row.flags, Bold) ? m_boldFont : m_font);
    const bool wrapped = has(row.flags, WordWrap);
    // The text's extent at a width (wrapped) or on one line.
    const auto measure = [&](int width) {
        RECT r{0, 0, width, 0};
        if (text.empty()) {
            // An empty label keeps the height of one line of its font.
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            return RECT{0, 0, 0, metrics.tmHeight};
        }
        DrawTextW(dc, text.c_str(), length, &r,
                  DT_CALCRECT | DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE));
        return r;
    };
    int width = 0;
    int height = 0;
    if (wrapped) {
        // A word-wrapped label keeps its width and takes the height its lines need. Where
        // the font needs more lines than the drawing gave the label, the label grows to the
        // right instead, as far as the next control beside it allows.
        width = row.width;
        RECT r = measure(width);
        if (row.height > 0 && r.bottom > row.height) {
            const int limit = std::max(width, widthWithin(RoomRightOf(m_table, row)));
            while (width < limit && r.bottom > row.height) {
                ++width;
                r = measure(width);
            }
        }
        height = r.bottom - r.top;
    } else {
        const RECT r = measure(0);
        // A pixel either side for glyphs that reach past their advance.
        width = r.right - r.left + (text.empty() ? 0 : 2);
        height = r.bottom - r.top;
    }
    SelectObject(dc, old);
    ReleaseDC(control.hwnd, dc);
    SetWindowPos(control.hwnd, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND Win32Form::control(std::string_view name) const {
    const auto found = m_controls.find(name);
    return found == m_controls.end() ? nullptr : found->second.hwnd;
}

Win32Timer& Win32Form::timer(std::string_view name) {
    for (const auto& timer : m_timers) {
        if (m_timerNames[timer->id()] == name) {
            return *timer;
        }
    }
    throw std::logic_error("The window has no timer " + std::string(name));
}

const Win32Form::Control& Win32Form::find(std::string_view name,
                                          std::initializer_list<ControlKind> kinds) const {
    const auto found = m_controls.find(name);
    if (found == m_controls.end()) {
        throw std::logic_error("The window has no control " + std::string(name));
    }
    if (kinds.size() > 0 &&
        std::find(kinds.begin(), kinds.end(), found->second.row->kind) == kinds.end()) {
        throw std::logic_error("The control " + std::string(name) + " is of another kind");
    }
    return found->second;
}

const Win32Form::Control* Win32Form::byId(int id) const {
    for (const auto& [name, control] : m_controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

const Win32Form::Control* Win32Form::byWindow(HWND hwnd) const {
    for (const auto& [name, control] : m_controls) {
        if (control.hwnd == hwnd) {
            return &control;
        }
    }
    return nullptr;
}

std::string Win32Form::text(std::string_view name) const {
    const Control& c = find(name, {ControlKind::Label, ControlKind::Edit});
    const int length = GetWindowTextLengthW(c.hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(c.hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Narrow(text);
}

void Win32Form::setText(std::string_view name, std::string_view text) {
    const Control& c = find(name, {ControlKind::Label, ControlKind::Edit});
    ++m_silent;
    SetWindowTextW(c.hwnd, Widen(text).c_str());
    --m_silent;
    if (c.row->kind == ControlKind::Label && has(c.row->flags, AutoSize)) {
        fitLabel(c);
    }
}

bool Win32Form::checked(std::string_view name) const {
    return SendMessageW(find(name, {ControlKind::CheckBox}).hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form::setChecked(std::string_view name, bool on) {
    SendMessageW(find(name, {ControlKind::CheckBox}).hwnd, BM_SETCHECK,
                 on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Form::enabled(std::string_view name) const {
    return IsWindowEnabled(find(name, {}).hwnd) != FALSE;
}

void Win32Form::setEnabled(std::string_view name, bool on) {
    HWND hwnd = find(name, {}).hwnd;
    HWND focus = GetFocus();
    if (!on && focus != nullptr && (focus == hwnd || IsChild(hwnd, focus) != FALSE)) {
        // A disabled control drops the focus, and the window would be left with none: no key
        // would reach it any more. The focus goes on first to the next control in tab order.
        HWND next = GetNextDlgTabItem(m_hwnd, hwnd, FALSE);
        if (next != nullptr && next != hwnd) {
            focusByKeyboard(next);
        } else {
            SetFocus(m_hwnd);
            showDefaultButton(nullptr);
        }
    }
    EnableWindow(hwnd, on ? TRUE : FALSE);
}

void Win32Form::setBold(std::string_view name, bool bold) {
    HWND hwnd = find(name, {ControlKind::Button}).hwnd;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(bold ? m_boldFont : m_font), TRUE);
}

int Win32Form::position(std::string_view name) const {
    const Control& c = find(name, {ControlKind::UpDown, ControlKind::TrackBar});
    if (c.row->kind == ControlKind::UpDown) {
        return static_cast<int>(SendMessageW(c.hwnd, UDM_GETPOS32, 0, 0));
    }
    // While the thumb is dragged, the track bar's position is where the thumb is.
    return static_cast<int>(SendMessageW(c.hwnd, TBM_GETPOS, 0, 0));
}

void Win32Form::setPosition(std::string_view name, int position) {
    find(name, {ControlKind::UpDown, ControlKind::TrackBar});
    Control& c = m_controls.find(name)->second;
    const int kept = std::clamp(position, c.row->minimum, c.row->maximum);
    if (c.row->kind == ControlKind::UpDown) {
        SendMessageW(c.hwnd, UDM_SETPOS32, 0, kept);
        c.lastPosition = kept;
    } else {
        SendMessageW(c.hwnd, TBM_SETPOS, TRUE, kept);
    }
}

void Win32Form::setFocus(std::string_view name) {
    HWND control = find(name, {}).hwnd;
    if (IsWindowVisible(m_hwnd) == FALSE) {
        m_firstFocus = control; // given once the window is shown: a hidden one has no focus
        return;
    }
    SetFocus(control);
}

MessageAnswer Win32Form::showMessage(const Message& message) {
    return ShowMessageBox(message, m_hwnd);
}

void Win32Form::reportError(const std::string& text) {
    ReportError(text, m_hwnd);
}

void Win32Form::close() {
    if (closer) {
        closer();
    }
}

void Win32Form::showFirstTime(int showCommand) {
    ShowWindow(m_hwnd, showCommand);
    // The control the window's logic chose while it was hidden.
    if (m_firstFocus != nullptr && IsWindowEnabled(m_firstFocus) != FALSE) {
        focusByKeyboard(m_firstFocus);
    }
}

bool Win32Form::takesFocus(HWND control) const {
    const Control* c = byWindow(control);
    return c != nullptr && TakesFocus(c->row->kind);
}

void Win32Form::focusByKeyboard(HWND control) {
    const Control* c = byWindow(control);
    if (c != nullptr && c->row->kind == ControlKind::Edit) {
        SendMessageW(control, EM_SETSEL, 0, -1);
    }
    SetFocus(control);
    showDefaultButton(control);
}

void Win32Form::showDefaultButton(HWND focus) {
    const Control* focused = byWindow(focus);
    const bool onButton = focused != nullptr && focused->row->kind == ControlKind::Button;
    for (const auto& [name, c] : m_controls) {
        if (c.row->kind != ControlKind::Button) {
            continue;
        }
        const bool look = onButton ? c.hwnd == focus : c.id == m_defaultId;
        const bool has = (GetWindowLongPtrW(c.hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        if (look != has) {
            SendMessageW(c.hwnd, BM_SETSTYLE, look ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
    }
}

void Win32Form::saveFocus() {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(m_hwnd, focus) != FALSE) {
        m_savedFocus = focus;
    }
}

bool Win32Form::restoreFocus() {
    if (m_savedFocus == nullptr || IsIconic(m_hwnd) != FALSE) {
        return false;
    }
    HWND target = m_savedFocus;
    if (IsWindowEnabled(target) == FALSE || IsWindowVisible(target) == FALSE) {
        // Disabled meanwhile: the next control that can take the focus.
        target = GetNextDlgTabItem(m_hwnd, target, FALSE);
        if (target == nullptr) {
            return false;
        }
    }
    SetFocus(target);
    showDefaultButton(target);
    return true;
}

void Win32Form::forward(std::string_view name) {
    if (events) {
        events(name);
    }
}

void Win32Form::onCommand(WPARAM wParam, LPARAM lParam) {
    const Control* c = byId(LOWORD(wParam));
    const WORD code = HIWORD(wParam);
    if (c == nullptr) {
        // Menu items are no windows: look the id up in the table.
        for (const ControlRow& row : m_table.controls) {
            if (row.kind == ControlKind::MenuItem && lParam == 0 &&
                ControlId(m_table, row.name) == LOWORD(wParam)) {
                forward(row.name);
            }
        }
        return;
    }
    switch (c->row->kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
        // Enter and Escape reach a button through the dialog keys, even a disabled one.
        if (code == BN_CLICKED && IsWindowEnabled(c->hwnd)) {
            forward(c->row->name);
        }
        break;
    case ControlKind::Edit:
        if (code == EN_CHANGE && m_silent == 0) {
            forward(c->row->name);
        }
        break;
    default:
        break;
    }
}

void Win32Form::onScroll(HWND from) {
    for (auto& [name, control] : m_controls) {
        if (control.hwnd != from) {
            continue;
        }
        if (control.row->kind == ControlKind::UpDown) {
            // Only a press that changed the position counts (one at the end of the range
            // does not).
            const int now = static_cast<int>(SendMessageW(from, UDM_GETPOS32, 0, 0));
            if (now != control.lastPosition) {
                control.lastPosition = now;
                const unsigned boxes = ShownMessageBoxes();
                {
                    const Counting stepping(m_stepping);
                    forward(name);
                }
                if (ShownMessageBoxes() != boxes) {
                    // The box this step opened took the mouse button's release, so the arrow
                    // would stay pressed and its auto-repeat would step on (and open another
                    // box) once the box is gone. The press ends here: one press, one step.
                    // Posted, because the control starts its repeat only after this returns.
                    PostMessageW(from, WM_CANCELMODE, 0, 0);
                }
            }
        } else if (control.row->kind == ControlKind::TrackBar) {
            forward(name);
        }
        return;
    }
}

LRESULT Win32Form::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (hook && hook(message, wParam, lParam, result)) {
        return result;
    }
    switch (message) {
    case WM_COMMAND:
        onCommand(wParam, lParam);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (lParam != 0) {
            onScroll(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    case WM_NOTIFY: {
        // While a step's handler runs (a box of its own open), the arrow's auto-repeat makes
        // no further steps: the position stays.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return header != nullptr && header->code == UDN_DELTAPOS && m_stepping > 0 ? TRUE : 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            saveFocus();
            return 0;
        }
        // Activated (not minimized): the focus goes back to its control, not to the frame.
        if (HIWORD(wParam) == 0 && restoreFocus()) {
            return 0;
        }
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    case WM_SHOWWINDOW:
        if (wParam == FALSE) {
            saveFocus();
        }
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            saveFocus();
        }
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    case WM_SETFOCUS:
        // The frame itself got the focus (restored from the task bar, say): on to the control.
        if (restoreFocus()) {
            return 0;
        }
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    case WM_NEXTDLGCTL: {
        // What the dialog keys ask of a dialog: the next or previous tab stop, or a given
        // control.
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(m_hwnd, focus) == FALSE) {
            focus = nullptr;
        }
        HWND to = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                      : GetNextDlgTabItem(m_hwnd, focus, wParam != 0);
        if (to != nullptr && !takesFocus(to)) {
            // The arrows walk every control of the group: on, the same way, to the next one
            // that takes the focus (never a label or a group box); none, and the focus stays.
            const bool back = focus != nullptr && GetNextDlgGroupItem(m_hwnd, focus, FALSE) != to;
            const HWND first = to;
            do {
                to = GetNextDlgGroupItem(m_hwnd, to, back ? TRUE : FALSE);
            } while (to != nullptr && to != first && to != focus && !takesFocus(to));
            if (to == first || to == focus || (to != nullptr && !takesFocus(to))) {
                to = nullptr;
            }
        }
        if (to != nullptr) {
            focusByKeyboard(to);
        }
        return 0;
    }
    case WM_TIMER:
        for (const auto& timer : m_timers) {
            if (timer->id() == wParam) {
                timer->Fire();
            }
        }
        return 0;
    case WM_CLOSE:
        if (closeRequested) {
            closeRequested();
        }
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // Labels, check boxes and group boxes on the window's button-face background.
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        if (!IsWindowEnabled(reinterpret_cast<HWND>(lParam))) {
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        }
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case DM_GETDEFID:
        return m_defaultId != 0 ? MAKELRESULT(m_defaultId, DC_HASDEFID) : 0;
    default:
        return DefWindowProcW(m_hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK Win32Form::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Form*>(create->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Nothing a handler raises may leave through the system's code.
    try {
        return self->handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        ReportError(error.what(), hwnd);
    } catch (...) {
        ReportError("Unexpected error", hwnd);
    }
    return 0;
}
