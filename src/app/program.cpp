#include "app/program.h"

#include "gui/qt/application.h"
#include "gui/qt/termination_watcher.h"
#include "platform/sdl_joystick.h"

#include <QSessionManager>

#include <memory>
#include <utility>

int RunQuelmor(QuelmorApplication& app, TfrmMain::Options options) {
    // The window hides into the tray and message boxes may be the only windows shown: only the
    // main window's close ends the program.
    app.setQuitOnLastWindowClosed(false);
    // Installed first, so that a signal during start-up is taken up once the window listens.
    TerminationWatcher watcher;

    // The system's joysticks, unless the caller brings its own.
    std::unique_ptr<IJoystick> joysticks;
    if (!options.joystick) {
        joysticks = std::make_unique<SdlJoystick>();
        options.joystick = joysticks.get();
    }
    TfrmMain frmMain(std::move(options));
    // The window is the context: an exit still queued when it is gone is dropped with it. The
    // window has closed, so nothing is left to ask: every event loop ends, nested ones included.
    QObject::connect(
        &frmMain, &TfrmMain::closed, &frmMain, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    QObject::connect(&watcher, &TerminationWatcher::requested, &frmMain,
                     &TfrmMain::CloseForSessionEnd);
    // The session manager asks us to save: nothing to save, but the coming close must not ask.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &frmMain,
                     [&frmMain](QSessionManager&) { frmMain.SessionEndQuery(); });
    // However the loop ends (the session manager's quit included), the peers are told that
    // there are no temperatures any more.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &frmMain, &TfrmMain::FormClose);
    watcher.start();

    frmMain.ShowAtStart();
    return app.exec();
}
