#include "app/program.h"

#include "gui/qt/application.h"
#include "gui/qt/termination_watcher.h"
#include "platform/posix/evdev_joystick.h"

#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace {

// The system's joysticks: the kernel's event devices, followed as they come and go.
class SystemJoysticks {
public:
    explicit SystemJoysticks(const std::array<JoystickChoice, 2>& chosen)
        : m_joystick(m_devices, chosen, [](const std::string& text) {
              std::fprintf(stderr, "quelmor: %s\n", text.c_str());
          }) {
        if (m_monitor.descriptor() >= 0) {
            m_notifier =
                std::make_unique<QSocketNotifier>(m_monitor.descriptor(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
                m_monitor.drain();
                m_joystick.devicesChanged();
            });
        } else {
            // Without udev's word, a look every few seconds: a second joystick plugged in
            // takes channels 3 and 4 over from the first one's extra axes all the same.
            m_poll.setInterval(LookInterval);
            QObject::connect(&m_poll, &QTimer::timeout, [this] { m_joystick.devicesChanged(); });
            m_poll.start();
        }
    }
    IJoystick* joystick() { return &m_joystick; }

private:
    EvdevInputDevices m_devices;
    EvdevJoystick m_joystick;
    InputDeviceMonitor m_monitor;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_poll;
    static constexpr int LookInterval = 3000; // ms
};

} // namespace

int RunQuelmor(QuelmorApplication& app, TfrmMain::Options options,
               const std::array<JoystickChoice, 2>& joysticks) {
    // The window hides into the tray and message boxes may be the only windows shown: only the
    // main window's close ends the program.
    QuelmorApplication::setQuitOnLastWindowClosed(false);
    // Installed first, so that a signal during start-up is taken up once the window listens.
    TerminationWatcher watcher;

    // The system's joysticks, unless the caller brings its own.
    std::unique_ptr<SystemJoysticks> system;
    if (options.joystick == nullptr) {
        system = std::make_unique<SystemJoysticks>(joysticks);
        options.joystick = system->joystick();
    }
    // The window is made from the event loop, so that a start-up error is reported as its
    // creation handler meets it, before the window is shown, while the host's requests to end
    // (connected before that handler runs) and the session manager's are already taken.
    options.built = [&app, &watcher](TfrmMain& frmMain) {
        // The window is the context: an exit still queued when it is gone is dropped with it.
        // The window has closed, so nothing is left to ask: every event loop ends, nested ones
        // included.
        QObject::connect(
            &frmMain, &TfrmMain::closed, &frmMain, [] { QCoreApplication::exit(0); },
            Qt::QueuedConnection);
        QObject::connect(&watcher, &TerminationWatcher::requested, &frmMain,
                         &TfrmMain::CloseForSessionEnd);
        // The session manager asks us to save: nothing to save, but the coming close must not
        // ask.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &frmMain,
                         [&frmMain](QSessionManager&) { frmMain.SessionEndQuery(); });
        // However the loop ends (the session manager's quit included), the peers are told that
        // there are no temperatures any more.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &frmMain, &TfrmMain::FormClose);
        watcher.start();
    };
    std::unique_ptr<TfrmMain> frmMain;
    std::exception_ptr failed;
    QTimer::singleShot(0, &app, [&] {
        try {
            frmMain = std::make_unique<TfrmMain>(std::move(options));
            frmMain->ShowAtStart();
        } catch (...) {
            // Not the application's error report: without a window the program cannot run.
            failed = std::current_exception();
            QCoreApplication::exit(1);
        }
    });
    const int code = QuelmorApplication::exec();
    frmMain.reset();
    if (failed) {
        std::rethrow_exception(failed);
    }
    return code;
}
