#pragma once

#include "core/forms/main_presenter.h"
#include "core/forms/program_texts.h"
#include "gui/qt/qt_form.h"
#include "gui/qt/window_timer.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QUrl;
class QWindowStateChangeEvent;

class TfrmMain;

// What the main window is built with. The program composes the joysticks and the hooks; the
// window owns neither.
struct MainFormOptions {
    // The two joysticks the channels are read from. Required.
    IJoystick* joystick = nullptr;
    // What the sampling cycle does after each reading (publication, working-set trim) and the
    // close-time publication; an empty hook does nothing.
    SamplingCycle::Hooks hooks;
    // Opens a web address or a local document (a file URL); null hands it to the desktop.
    std::function<void(const QUrl&)> openLink;
    // The program's own file, from which the installed manual is found; empty for the running
    // program's.
    std::string programFile;
    // Whether the desktop shows tray icons; null asks Qt.
    std::function<bool()> trayAvailable;
    // Called with the window once it is built, before its creation handler runs (which may
    // report errors, each waiting for its OK): the program connects its requests to end here, so
    // that they are taken while a start-up report waits.
    std::function<void(TfrmMain&)> built;
};

// The main window: built from its table, its logic in MainPresenter. This class is the Qt side
// of it: the tray icon, the dialogs' modal runs, the program's minimize into the tray (from any
// of its windows) and the close path.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    using Options = MainFormOptions;

    // Builds the window on options.joystick (required: std::invalid_argument without), hands it
    // to options.built and runs its creation handler (settings, controls, timers, tray icon).
    // The creation handler's errors are reported before it returns, while the window is not
    // shown yet: each distinct text once, after all its steps have run.
    explicit TfrmMain(Options options);
    ~TfrmMain() override;

    // Shows the window as the program starts: normally, not at all when the settings ask for a
    // minimized start, or minimized when there is no tray to bring it back from. A window that
    // closed while its start-up report waited is not shown.
    void ShowAtStart();

    WindowTimer& tmrReadTemp() { return timer("tmrReadTemp"); }
    WindowTimer& tmrReadVal1() { return timer("tmrReadVal1"); }
    WindowTimer& tmrReadVal2() { return timer("tmrReadVal2"); }

public slots:
    // The session is ending: closing must not ask (memory only; the file keeps its value).
    void SessionEndQuery();
    // The host asks the program to end (a signal, the end of the session): every open modal
    // window ends as if cancelled, and the window closes without asking, with the close-time
    // publication.
    void CloseForSessionEnd();
    // The close-time steps: readout timer off, no temperatures, publish once. Runs once.
    void FormClose();

signals:
    // The window has closed and published its last state: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A mouse action on the tray icon: a left press hides the window, or shows it, restores the
    // program when it is minimized and brings an open modal window (else this one) to the front.
    void TrayIconNotify(QSystemTrayIcon::ActivationReason reason);

    // What the presenter sees of this window: its controls, and what the main window adds.
    class View : public QtForm<IMainView> {
    public:
        explicit View(TfrmMain& window);

        MessageAnswer showMessage(const Message& message) override;
        void close() override;
        bool trayAvailable() const override;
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
        TfrmMain& m_window;
    };

    WindowTimer& timer(std::string_view name);
    // A window of the program was minimized, or left the minimized state by other means than
    // the tray icon: the program's other windows follow it.
    void programWindowMinimized(QWidget* window);
    void programWindowRestored(QWidget* window);
    void restoreProgram();
    // Once the main window is hidden into the tray, minimizes again an open dialog or box that
    // the window manager brought back.
    void keepModalWindowsMinimized();
    // Raises the open modal windows above this one in their order and activates the innermost
    // (this window when none is open).
    void raiseModalWindows();
    // Changes a window's minimized state, and remembers when, so that the window system's late
    // confirmations of it are not taken for new requests.
    void setMinimized(QWidget* window, bool minimized);
    bool stateEcho(const QWidget* window) const;
    // Keeps the tray icon's own window out of the blocking by modal windows: mouse input
    // reaches it while a dialog or message box is open.
    void placeOutsideModality();
    // What the event filter does with a window's show or hide, and with a change of its state.
    void modalWindowShownOrHidden(QWidget* window, const QEvent* event);
    void windowStateChanged(QWidget* window, const QWindowStateChangeEvent* change);

    Options m_options;
    View m_view;
    std::unique_ptr<MainPresenter> m_presenter;
    QSystemTrayIcon* m_tray = nullptr;

    bool m_minimized = false;
    qint64 m_minimizedAt = 0; // when the program was last minimized (m_clock)
    // The open dialogs and boxes in the order they were opened, the innermost last.
    QList<QPointer<QWidget>> m_modalOrder;
    QElapsedTimer m_clock;
    std::map<const QWidget*, qint64> m_stateSetAt;
};
