#pragma once

#include "gui/qt/main_form.h"
#include "platform/posix/evdev_joystick.h"

#include <array>
#include <string>

class QuelmorApplication;

// The program: opens the system's joysticks (unless options brings others: the devices and axes
// chosen in joysticks, else those found), creates the main window on them and on options.hooks
// (ProgramHooks() of app/composition.h for the program) once the event loop runs, shows it as
// the settings ask, runs the loop until the window has closed, and returns the exit code. A
// start-up error is reported while the window is made, before it is shown; a request to end
// that comes meanwhile ends the report and the program. options.built is the program's own.
// The end of the session and the signals SIGTERM, SIGINT and SIGHUP close the window without
// asking, with the close-time publication.
int RunQuelmor(QuelmorApplication& app, TfrmMain::Options options = {},
               const std::array<JoystickChoice, 2>& joysticks = {});
