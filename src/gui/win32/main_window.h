#pragma once

#include "core/forms/main_presenter.h"
#include "gui/win32/win32_form.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The main window on Win32: built from its table, driven by MainPresenter. It owns the tray
// icon, hides into the tray when minimized, runs the three dialogs modally, and ends the
// program on its close path, at the end of the session or on the console's request to end.
class Win32MainWindow : public IMainView {
public:
    // The callback message of the tray icon (WM_USER + 1).
    static constexpr UINT TrayMessage = WM_USER + 1;

    // Called when the system says that devices were added or removed (WM_DEVICECHANGE): the
    // joystick source passes it on to the sampling, which looks again for an absent joystick.
    using DevicesChanged = std::function<void()>;

    // Builds the window and runs its creation handler.
    Win32MainWindow(IJoystick& joystick, SamplingCycle::Hooks hooks,
                    DevicesChanged devicesChanged = {});
    ~Win32MainWindow() override;

    // Shows the window as the settings ask and runs the message loop until the program ends.
    void Run();

    HWND hwnd() const { return m_form.hwnd(); }
    // A timer of the window's table by given name (tmrReadVal1, tmrReadVal2, tmrReadTemp).
    Win32Timer& timer(std::string_view name) { return m_form.timer(name); }

    // IFormView: the controls.
    std::string text(std::string_view c) const override { return m_form.text(c); }
    void setText(std::string_view c, std::string_view t) override { m_form.setText(c, t); }
    bool checked(std::string_view c) const override { return m_form.checked(c); }
    void setChecked(std::string_view c, bool on) override { m_form.setChecked(c, on); }
    bool enabled(std::string_view c) const override { return m_form.enabled(c); }
    void setEnabled(std::string_view c, bool on) override { m_form.setEnabled(c, on); }
    void setBold(std::string_view c, bool bold) override { m_form.setBold(c, bold); }
    int position(std::string_view c) const override { return m_form.position(c); }
    void setPosition(std::string_view c, int p) override { m_form.setPosition(c, p); }
    void setFocus(std::string_view c) override { m_form.setFocus(c); }
    MessageAnswer showMessage(const Message& m) override { return m_form.showMessage(m); }
    void reportError(const std::string& text) override { m_form.reportError(text); }
    void close() override;

    // IMainView.
    bool trayAvailable() const override { return m_trayAdded; }
    void addTrayIcon() override;
    void removeTrayIcon() override;
    bool shown() const override;
    bool minimized() const override;
    void show() override;
    void hide() override;
    void showMinimized() override;
    void restore() override;
    void bringToFront() override;
    void activateLastActive() override;
    void runModal(ModalDialog dialog) override;
    void openLink(const std::string& address) override;
    std::string programFile() const override;
    bool openDocument(const std::string& path) override;
    void programEnds() override;

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The open dialog, then the message boxes over it, in that order.
    std::vector<HWND> modalWindows() const;
    // The program is minimized: its open dialog and boxes are hidden with the main window, and
    // shown again when it is restored.
    void hideModalWindows();
    void showModalWindows();

    Win32Form m_form;
    DevicesChanged m_devicesChanged;
    std::unique_ptr<MainPresenter> m_presenter;
    HWND m_modal = nullptr; // the dialog running modally, if any
    std::vector<HWND> m_hiddenWithProgram;
    bool m_trayAdded = false;
    bool m_trayRemoved = false;
    bool m_everShown = false;
    bool m_ended = false;
};
