#pragma once

#include "core/forms/form_table.h"
#include "core/forms/form_view.h"
#include "gui/win32/win32_timer.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The control id a table's row gets: 1000 + its place in the table, except the cancel button,
// which is IDCANCEL so that Escape presses it. Menu items are addressed by the same ids in
// WM_COMMAND.
int ControlId(const FormTable& table, std::string_view name);

// A window built from its table with plain Win32 controls: labels (STATIC), edits, check boxes,
// buttons and group boxes (BUTTON), comctl32's up-down and track bar, the menu bar, and the
// window timers. Every control is a child of the window itself, placed where the table puts it
// within its parent (a group box draws around its controls), in the table's tab order. The
// window is created hidden, centred on the screen when the table says so.
//
// As a view it addresses the controls by their given names; setters are silent. The user's
// events go to `events` by given name: a click of a button, check box or menu item, a change of
// an edit's text, an up-down step that changed its position, every scroll of a track bar, and
// each tick of a timer. An error that escapes a handler is shown by the general error report
// and never leaves the window procedure.
class Win32Form : public IFormView {
public:
    // A dialog is owned by the window it was opened from (owner): it stays above it, goes and
    // comes back with it when that window is minimized and restored, and has no taskbar button.
    explicit Win32Form(const FormTable& table, HWND owner = nullptr);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    HWND hwnd() const { return m_hwnd; }
    const FormTable& table() const { return m_table; }
    // The control of that given name; null for a name the table does not have (and for menus
    // and timers, which are no windows).
    HWND control(std::string_view name) const;
    Win32Timer& timer(std::string_view name);

    std::function<void(std::string_view control)> events;
    // The window's close box, the system menu's Close, Alt+F4 (WM_CLOSE).
    std::function<void()> closeRequested;
    // What close() does: a dialog ends its modal run, the main window takes its close path.
    std::function<void()> closer;
    // Sees every message first; returns true when it has answered it (in result).
    std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)> hook;

    std::string text(std::string_view control) const override;
    void setText(std::string_view control, std::string_view text) override;
    bool checked(std::string_view control) const override;
    void setChecked(std::string_view control, bool on) override;
    bool enabled(std::string_view control) const override;
    void setEnabled(std::string_view control, bool on) override;
    void setBold(std::string_view control, bool bold) override;
    int position(std::string_view control) const override;
    void setPosition(std::string_view control, int position) override;
    void setFocus(std::string_view control) override;
    MessageAnswer showMessage(const Message& message) override;
    void reportError(const std::string& text) override;
    void close() override;

    // Shows the window and gives the focus to the control its logic chose while it was hidden
    // (setFocus); an edit given the focus so has its text selected.
    void showFirstTime(int showCommand);

private:
    struct Control {
        const ControlRow* row = nullptr;
        HWND hwnd = nullptr;
        int id = 0;
        int lastPosition = 0; // up-down: the position last reported or set
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(WPARAM wParam, LPARAM lParam);
    void onScroll(HWND from);
    void forward(std::string_view name);
    // The keyboard focus, as the system's dialogs keep it: the control that has it is noted when
    // the window is deactivated, hidden or minimized, and gets it back when the window is
    // activated again, in place of the frame.
    void saveFocus();
    bool restoreFocus();
    // Gives the focus to a control as a key does (Tab, or the focus passed on from a control
    // being disabled): an edit's text is selected.
    void focusByKeyboard(HWND control);
    // The default button's look, as the dialog manager keeps it when the focus moves: on the
    // push button that has the focus (Enter presses it), else on the window's default button.
    void showDefaultButton(HWND focus);
    // Whether a window is one of the controls that take the focus (no label, no group box).
    bool takesFocus(HWND control) const;

    void createWindow(HWND owner);
    void createControls();
    void addTimer(const ControlRow& row);
    void createControl(const ControlRow& row);
    void createMenu();
    void orderTabs();
    void fitLabel(const Control& control);
    const Control& find(std::string_view name, std::initializer_list<ControlKind> kinds) const;
    const Control* byId(int id) const;
    const Control* byWindow(HWND hwnd) const;
    POINT origin(const ControlRow& row) const;

    const FormTable& m_table;
    HWND m_hwnd = nullptr;
    HMENU m_menu = nullptr;
    HFONT m_font = nullptr;
    HFONT m_boldFont = nullptr;
    std::map<std::string, Control, std::less<>> m_controls;
    std::vector<std::unique_ptr<Win32Timer>> m_timers;
    std::map<UINT_PTR, std::string> m_timerNames;
    int m_defaultId = 0;
    HWND m_firstFocus = nullptr;
    HWND m_savedFocus = nullptr; // the control that had the focus when the window lost it
    int m_silent = 0;            // > 0 while the program itself changes a control
    int m_stepping = 0;          // > 0 while the handler of an up-down's step runs
};
