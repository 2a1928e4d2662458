#pragma once

#include "acquisition/sampling_cycle.h"
#include "app/window_timer.h"
#include "core/forms/program_texts.h"
#include "publication/publisher.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

class FittedLabel;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QUrl;
class UpDown;

// What the main window is built with; the defaults are those of the program.
struct MainFormOptions {
    // The two joysticks; null opens the system joysticks through SDL.
    IJoystick* joystick = nullptr;
    // The shared areas the readings are published to.
    std::string companionArea = CompanionAreaName;
    std::string mbmArea = MbmAreaName;
    // Opens a web address; null hands it to the desktop's default browser.
    std::function<void(const QUrl&)> openLink;
    // Whether the desktop shows tray icons; null asks Qt.
    std::function<bool()> trayAvailable;
};

// The main window: one row per channel (switch, raw reading, temperature, sensor number) under
// the main menu. It hosts the sampling cycle and its three timers, owns the tray icon and
// carries the program's start-up and shutdown.
class TfrmMain : public QMainWindow, public IReadoutLabels {
    Q_OBJECT
public:
    using Options = MainFormOptions;

    // Builds the window and runs its creation handler (settings, controls, timers, tray icon).
    // Errors of the creation handler are reported once the event loop runs, where a request to
    // end the program is already taken while the report waits for its OK.
    explicit TfrmMain(Options options = {});
    ~TfrmMain() override;

    // Shows the window as the program starts: normally, not at all when the settings ask for a
    // minimized start, or minimized when there is no tray to bring it back from.
    void ShowAtStart();

    WindowTimer& tmrReadTemp() { return *m_tmrReadTemp; }
    WindowTimer& tmrReadVal1() { return *m_tmrReadVal1; }
    WindowTimer& tmrReadVal2() { return *m_tmrReadVal2; }
    SamplingCycle& cycle() { return *m_cycle; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // Whether the program as a whole is minimized (a minimize request on any of its windows).
    bool programMinimized() const { return m_minimized; }

    // Keeps a window out of the blocking by modal windows: mouse input reaches it while a dialog
    // or message box is open. The tray icon's own window is always kept out this way.
    void keepOutOfModality(QWidget* window);

    // The readout labels, written by the sampling cycle.
    void setRawText(int channel, const std::string& text) override;
    void setTempText(int channel, const std::string& text) override;

public slots:
    // Check box of channel n: switches the channel on or off, greys its row, saves "Active"n.
    void cbxActiveClick(int n);
    // Up-down of channel n after a step: takes the sensor number, shows it, saves "MBM"n.
    void trbMBMClick(int n);

    void Beenden1Click();
    // The three dialog commands: each shows a fresh dialog modally and releases it.
    void mnuCalibrateClick();
    void Koeffizienten1Click();
    void mnuMiscClick();
    void mnuWebsiteClick();
    void mnuDraventOrgClick();

    void tmrReadTempTimer();
    void tmrReadVal1Timer();
    void tmrReadVal2Timer();

    // A mouse action on the tray icon: a left press hides the window, or shows it, restores the
    // program when it is minimized and brings an open modal window (else this one) to the front.
    void TrayIconNotify(QSystemTrayIcon::ActivationReason reason);
    // After the program was minimized: hides the window into the tray, when there is one.
    void AppMinimize();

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
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void buildMenu();
    void FormCreate();
    bool FormCloseQuery();
    void FormDestroy();
    void openLink(const QString& address);
    void reportStartErrors();
    // A window of the program was minimized, or left the minimized state by other means than
    // the tray icon: the program's other windows follow it.
    void programWindowMinimized(QWidget* window);
    void programWindowRestored(QWidget* window);
    void restoreProgram();
    // Changes a window's minimized state, and remembers when, so that the window system's late
    // confirmations of it are not taken for new requests.
    void setMinimized(QWidget* window, bool minimized);
    bool stateEcho(const QWidget* window) const;
    void placeOutsideModality();
    bool trayAvailable() const;
    // Runs a handler; an error it raises goes to the general error report (during start-up it
    // is collected and reported once the creation handler has finished).
    template <class Handler> void guarded(Handler&& handler);
    void report(const std::exception& error);

    Options m_options;
    std::unique_ptr<IJoystick> m_ownJoystick;
    Publisher m_publisher;
    WindowTimer* m_tmrReadVal1;
    WindowTimer* m_tmrReadVal2;
    WindowTimer* m_tmrReadTemp;
    std::unique_ptr<SamplingCycle> m_cycle;

    QCheckBox* m_cbxActive[4] = {};
    FittedLabel* m_lblR[4] = {};
    FittedLabel* m_lblT[4] = {};
    UpDown* m_trbMBM[4] = {};
    FittedLabel* m_lblMBM[4] = {};
    QSystemTrayIcon* m_tray = nullptr;

    bool m_creating = false;
    QStringList m_startErrors;
    bool m_placed = false;
    bool m_closed = false;
    bool m_minimized = false;
    QList<QPointer<QWidget>> m_outsideModality;
    QElapsedTimer m_clock;
    std::map<const QWidget*, qint64> m_stateSetAt;
};
