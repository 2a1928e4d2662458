#pragma once

#include "app/composition.h"
#include "gui/qt/main_form.h"
#include "platform/joystick.h"
#include "support/test_area.h"

#include <QUrl>

#include <string>

// How the tests make a main window on their own joysticks: its areas do not exist (nothing is
// published anywhere), its links open nothing and the desktop has no tray. "what" tells the
// tests' absent areas apart.
inline TfrmMain::Options TestMainOptions(IJoystick& joystick, const std::string& what = "none") {
    TfrmMain::Options options;
    options.joystick = &joystick;
    options.hooks =
        ProgramHooks("quelmor-test-absent-companion-" + what, "quelmor-test-absent-mbm-" + what);
    options.openLink = [](const QUrl&) {};
    options.trayAvailable = [] { return false; };
    return options;
}

// The same window publishing into the test's own areas.
inline TfrmMain::Options TestMainOptions(IJoystick& joystick, const TestArea& companion,
                                         const TestArea& mbm) {
    TfrmMain::Options options = TestMainOptions(joystick);
    options.hooks = ProgramHooks(companion.name(), mbm.name());
    return options;
}
