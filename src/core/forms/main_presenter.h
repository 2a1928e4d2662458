#pragma once

#include "core/acquisition/sampling_cycle.h"
#include "core/acquisition/timer.h"
#include "core/forms/form_view.h"
#include "core/forms/presenter.h"
#include "platform/joystick.h"

#include <string>
#include <string_view>

// The given name of channel n's control in the main window: "lblT" and 3 give "lblT3".
inline std::string ChannelControl(const char* stem, int n) {
    return std::string(stem) + std::to_string(n);
}

// The three dialogs the main window's menu opens.
enum class ModalDialog { Calibrate, Coefficients, MiscOptions };

// A mouse action on the tray icon, as far as the main window tells them apart.
enum class TrayMouse { LeftPress, LeftDoubleClick, RightPress, MiddlePress, Other };

// The main window as its presenter sees it: the controls of its table, and besides the window
// itself, the tray icon, the dialogs and the browser.
class IMainView : public IFormView {
public:
    // Whether the desktop shows tray icons at all.
    virtual bool trayAvailable() const = 0;
    // The icon: the program's picture, tip "Quelmor". Neither reports a failure.
    virtual void addTrayIcon() = 0;
    virtual void removeTrayIcon() = 0;

    virtual bool shown() const = 0;
    virtual bool minimized() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Shows the window minimized (a window that was never shown is shown first).
    virtual void showMinimized() = 0;
    // Back from the minimized state.
    virtual void restore() = 0;
    // The main window to the top of the window order.
    virtual void bringToFront() = 0;
    // The program's last active window (the innermost modal dialog or box of ours that is open,
    // else the main window) to the foreground, when it is visible and enabled; the open modal
    // windows come back above the main window in the order they were opened.
    virtual void activateLastActive() = 0;

    // Makes a fresh dialog with no owner, runs it modally and releases it once the current event
    // has been handled, however its modal run ended. The dialog's result is not used.
    virtual void runModal(ModalDialog dialog) = 0;
    // Hands a web address to the default browser; one that cannot be opened says nothing.
    virtual void openLink(const std::string& address) = 0;
    // The full path of the running program (UTF-8): the manual is installed relative to it.
    virtual std::string programFile() const = 0;
    // Opens a local document (the manual, a web page) with the desktop's handler for its kind.
    // False when no program could be asked to open it.
    virtual bool openDocument(const std::string& path) = 0;
    // The window has closed and published its last state: the program ends.
    virtual void programEnds() = 0;
};

// The main window's logic: start-up, the per-channel switches and sensor numbers, the menu,
// the tray, and closing. It hosts the sampling cycle, which writes the readout labels.
class MainPresenter : public Presenter<MainPresenter, IMainView>, private IReadoutLabels {
public:
    // The window's three timers (tmrReadVal1, tmrReadVal2, tmrReadTemp).
    struct Timers {
        ITimer& readVal1;
        ITimer& readVal2;
        ITimer& readTemp;
    };

    // hooks.publish publishes the channel table (also once more at close); hooks.trim trims
    // the working set. Numbers are shown with the user's DecimalSeparator.
    MainPresenter(IMainView& view, IJoystick& joystick, Timers timers, SamplingCycle::Hooks hooks);

    // Which handler each control's event runs (read by Presenter::Event).
    static std::span<const EventRow<MainPresenter>> EventTable();
    // Runs any other handler the window calls (tray, minimize) under the same guard.
    template <class Handler> bool Guarded(Handler&& handler) {
        return m_guard.Run(std::forward<Handler>(handler));
    }

    // Start-up: every step runs, in order; errors are reported once, after the last.
    void FormCreate();
    // Shows the window as the program starts: normally; not at all when the settings ask for a
    // minimized start; minimized when there is no tray to bring it back from.
    void ShowAtStart();
    // The close request: true when the window may close (asks when ShowWarning is set).
    bool FormCloseQuery();
    // The close-time steps: readout timer off, no temperatures, publish once. Runs once.
    void FormClose();
    // The window's close path (close box, system menu, Exit): the request, then the closing
    // steps. False when the close was declined; then nothing changed.
    bool RequestClose();
    void FormDestroy();
    // The session is ending: closing must not ask (memory only; the file keeps its value).
    void SessionEndQuery();
    // The host asks the program to end (a signal, the end of the session): close without
    // asking, with the close-time publication. The window ends its open modal windows as if
    // cancelled. After it no timer tick runs and no error is reported any more.
    void CloseForSessionEnd();

    void cbxActiveClick(int n);
    void trbMBMClick(int n);
    void Beenden1Click();
    void mnuCalibrateClick();
    void Koeffizienten1Click();
    void mnuMiscClick();
    void mnuWebsiteClick();
    void mnuDraventOrgClick();
    void tmrReadTempTimer();
    void tmrReadVal1Timer();
    void tmrReadVal2Timer();
    void TrayIconNotify(TrayMouse mouse);
    // After the program was minimized: hides the window into the tray, when there is one.
    void AppMinimize();

    bool closed() const { return m_closed; }

private:
    void setRawText(int channel, const std::string& text) override;
    void setTempText(int channel, const std::string& text) override;
    // Sets a check box as the program does: a change of the tick runs its click handler.
    void tick(int n, bool on);

    Timers m_timers;
    SamplingCycle::Hooks m_hooks;
    SamplingCycle m_cycle;
    bool m_closed = false;
};
