#include "gui/win32/main_window.h"

#include "core/forms/coef_presenter.h"
#include "core/forms/kali_presenter.h"
#include "core/forms/options_presenter.h"
#include "core/forms/program_texts.h"
#include "gui/win32/message_loop.h"
#include "gui/win32/win32_text.h"
#include "platform/web_link.h"

#include <shellapi.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Posted to itself once the window has been minimized: hiding it from inside WM_SIZE would
// run the hide in the middle of the minimize.
constexpr UINT MinimizedMessage = WM_APP + 1;

TrayMouse trayMouseOf(LPARAM lParam) {
    switch (LOWORD(lParam)) {
    case WM_LBUTTONDOWN:
        return TrayMouse::LeftPress;
    case WM_LBUTTONDBLCLK:
        return TrayMouse::LeftDoubleClick;
    case WM_RBUTTONDOWN:
        return TrayMouse::RightPress;
    case WM_MBUTTONDOWN:
        return TrayMouse::MiddlePress;
    default:
        return TrayMouse::Other;
    }
}

// The icon's record in its first form: on a 32-bit system the 88 bytes of cbSize, hWnd, uID,
// uFlags, uCallbackMessage, hIcon and the 64-byte tip; here the same fields in this
// architecture's layout. Identified by (window, 0).
NOTIFYICONDATAA trayRecord(HWND hwnd) {
    NOTIFYICONDATAA record;
    std::memset(&record, 0, sizeof record);
    record.cbSize = NOTIFYICONDATAA_V1_SIZE;
    record.hWnd = hwnd;
    record.uID = 0;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = Win32MainWindow::TrayMessage;
    std::strncpy(record.szTip, ApplicationTitle, sizeof record.szTip - 1);
    return record;
}
static_assert((NIF_MESSAGE | NIF_ICON | NIF_TIP) == 7);
static_assert(Win32MainWindow::TrayMessage == 1025);

// The message boxes of this thread: the system makes them with no owner, in the dialog class.
struct BoxSearch {
    HWND main;
    HWND dialog;
    std::vector<HWND>* boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
    const auto* search = reinterpret_cast<const BoxSearch*>(param);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (window != search->main && window != search->dialog && IsWindowVisible(window) &&
        std::strcmp(className, "#32770") == 0) {
        search->boxes->push_back(window);
    }
    return TRUE;
}

} // namespace

Win32MainWindow::Win32MainWindow(IJoystick& joystick, SamplingCycle::Hooks hooks,
                                 DevicesChanged devicesChanged)
    : m_form(MainFormTable()), m_devicesChanged(std::move(devicesChanged)) {
    m_presenter = std::make_unique<MainPresenter>(
        *this, joystick,
        MainPresenter::Timers{m_form.timer("tmrReadVal1"), m_form.timer("tmrReadVal2"),
                              m_form.timer("tmrReadTemp")},
        std::move(hooks));
    m_form.events = [this](std::string_view control) { m_presenter->Event(control); };
    // The close box, the system menu, Alt+F4 and Exit take the same path.
    m_form.closeRequested = [this] {
        if (m_presenter->RequestClose()) {
            ShowWindow(hwnd(), SW_HIDE);
        }
    };
    m_form.closer = m_form.closeRequested;
    m_form.hook = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        return onMessage(message, wParam, lParam, result);
    };
    m_presenter->FormCreate();
}

Win32MainWindow::~Win32MainWindow() {
    m_presenter->FormDestroy();
}

void Win32MainWindow::Run() {
    m_presenter->ShowAtStart();
    const auto terminate = [this] { m_presenter->CloseForSessionEnd(); };
    if (!RunMessageLoop([this] { return m_ended; }, terminate)) {
        // Someone else ended the loop: the peers are still told that there are no
        // temperatures any more.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        m_presenter->Guarded([this] { m_presenter->FormClose(); });
    }
}

bool Win32MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_DEVICECHANGE:
        // A joystick may have come: a resting sample timer looks again. The system's default
        // answer follows.
        if (m_devicesChanged) {
            m_presenter->Guarded([this] { m_devicesChanged(); });
        }
        return false;
    case TrayMessage:
        m_presenter->Guarded([&] { m_presenter->TrayIconNotify(trayMouseOf(lParam)); });
        result = 0;
        return true;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            hideModalWindows();
            PostMessageW(hwnd(), MinimizedMessage, 0, 0);
        } else {
            showModalWindows();
        }
        return false;
    case MinimizedMessage:
        m_presenter->Guarded([this] { m_presenter->AppMinimize(); });
        result = 0;
        return true;
    case WM_QUERYENDSESSION: {
        // No confirmation from here on; the answer is the close request's.
        m_presenter->SessionEndQuery();
        bool canClose = true;
        m_presenter->Guarded([&] { canClose = m_presenter->FormCloseQuery(); });
        result = canClose ? TRUE : FALSE;
        return true;
    }
    case WM_ENDSESSION:
        if (wParam != FALSE) {
            // The session really ends: the process may be ended as soon as this returns, so
            // the last publication and the icon's removal happen here.
            m_presenter->CloseForSessionEnd();
            m_presenter->FormDestroy();
        }
        result = 0;
        return true;
    default:
        return false;
    }
}

void Win32MainWindow::close() {
    m_form.close();
}

void Win32MainWindow::addTrayIcon() {
    NOTIFYICONDATAA record = trayRecord(hwnd());
    record.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd(), GCLP_HICON));
    m_trayAdded = Shell_NotifyIconA(NIM_ADD, &record) != FALSE;
    m_trayRemoved = false;
}

void Win32MainWindow::removeTrayIcon() {
    if (m_trayRemoved) {
        return;
    }
    NOTIFYICONDATAA record = trayRecord(hwnd());
    Shell_NotifyIconA(NIM_DELETE, &record);
    m_trayRemoved = true;
}

bool Win32MainWindow::shown() const {
    return IsWindowVisible(hwnd()) != FALSE;
}

bool Win32MainWindow::minimized() const {
    return IsIconic(hwnd()) != FALSE;
}

void Win32MainWindow::show() {
    if (!m_everShown) {
        m_everShown = true;
        m_form.showFirstTime(SW_SHOW);
        return;
    }
    ShowWindow(hwnd(), SW_SHOW);
}

void Win32MainWindow::hide() {
    ShowWindow(hwnd(), SW_HIDE);
}

void Win32MainWindow::showMinimized() {
    if (!m_everShown) {
        show();
    }
    ShowWindow(hwnd(), SW_MINIMIZE);
}

void Win32MainWindow::restore() {
    ShowWindow(hwnd(), SW_RESTORE);
}

void Win32MainWindow::bringToFront() {
    SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

std::vector<HWND> Win32MainWindow::modalWindows() const {
    std::vector<HWND> order;
    if (m_modal != nullptr && IsWindowVisible(m_modal)) {
        order.push_back(m_modal);
    }
    BoxSearch search{hwnd(), m_modal, &order};
    EnumThreadWindows(GetCurrentThreadId(), CollectBox, reinterpret_cast<LPARAM>(&search));
    return order;
}

void Win32MainWindow::hideModalWindows() {
    // The open dialog and boxes go with the minimized program (hidden, their modal runs go on)
    // and come back with it.
    for (HWND window : modalWindows()) {
        ShowWindow(window, SW_HIDE);
        m_hiddenWithProgram.push_back(window);
    }
}

void Win32MainWindow::showModalWindows() {
    for (HWND window : m_hiddenWithProgram) {
        if (IsWindow(window) != FALSE) {
            ShowWindow(window, SW_SHOWNA);
        }
    }
    m_hiddenWithProgram.clear();
}

void Win32MainWindow::activateLastActive() {
    // The open dialog, then the message boxes over it, go above the main window in that order,
    // so that a box stays over the dialog it came from. The innermost one is the last active
    // window.
    const std::vector<HWND> order = modalWindows();
    HWND last = hwnd();
    for (HWND window : order) {
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        last = window;
    }
    if (IsWindowVisible(last) && IsWindowEnabled(last)) {
        SetForegroundWindow(last);
    }
}

void Win32MainWindow::openLink(const std::string& address) {
    OpenWebAddress(address);
}

std::string Win32MainWindow::programFile() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return Narrow(path);
        }
        path.resize(path.size() * 2); // cut short: a longer path
    }
}

bool Win32MainWindow::openDocument(const std::string& path) {
    return OpenDocument(path);
}

void Win32MainWindow::programEnds() {
    m_ended = true;
}

void Win32MainWindow::runModal(ModalDialog dialog) {
    const FormTable& table = dialog == ModalDialog::Calibrate      ? KaliFormTable()
                             : dialog == ModalDialog::Coefficients ? CoefFormTable()
                                                                   : OptionsFormTable();
    // A fresh dialog each time, released when its run ends, however it ends. Owned by this
    // window: it stays above it, and the taskbar button that brings this window back brings the
    // dialog in front of it.
    Win32Form form(table, hwnd());
    bool done = false;
    form.closer = [&done] { done = true; };

    const auto run = [&](auto& presenter) {
        form.events = [&presenter](std::string_view control) { presenter.Event(control); };
        // The close box or the system's close request: as Cancel.
        form.closeRequested = [&presenter, &form] {
            if (const ControlRow* cancel = CancelButton(form.table())) {
                presenter.Event(cancel->name);
            } else {
                form.close();
            }
        };
        // Any minimize request to the dialog (its minimize box, its system menu) minimizes the
        // program: this window, which takes its dialog along and goes into the tray.
        form.hook = [this](UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
            if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
                ShowWindow(hwnd(), SW_MINIMIZE);
                result = 0;
                return true;
            }
            return false;
        };
        presenter.FormCreate();
        if (done || m_ended) {
            return;
        }
        // Modal: the main window takes no input while the dialog runs; timers go on.
        HWND main = hwnd();
        const bool mainEnabled = IsWindowEnabled(main) != FALSE;
        EnableWindow(main, FALSE);
        HWND outer = m_modal;
        m_modal = form.hwnd();
        form.showFirstTime(SW_SHOW);
        SetForegroundWindow(form.hwnd());
        RunMessageLoop([&] { return done || m_ended; },
                       [this] { m_presenter->CloseForSessionEnd(); });
        m_modal = outer;
        // Enabled again before the dialog goes, so that the activation comes back to it.
        EnableWindow(main, mainEnabled ? TRUE : FALSE);
        ShowWindow(form.hwnd(), SW_HIDE);
        if (IsWindowVisible(main)) {
            SetForegroundWindow(main);
        }
    };

    switch (dialog) {
    case ModalDialog::Calibrate: {
        KaliPresenter presenter(form);
        run(presenter);
        break;
    }
    case ModalDialog::Coefficients: {
        CoefPresenter presenter(form);
        run(presenter);
        break;
    }
    case ModalDialog::MiscOptions: {
        OptionsPresenter presenter(form, m_form.timer("tmrReadTemp"));
        run(presenter);
        break;
    }
    }
}
