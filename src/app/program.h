#pragma once

#include "gui/qt/main_form.h"

class QuelmorApplication;

// The program: opens the system's joysticks (unless options brings others), creates the main
// window, shows it as the settings ask, runs the event loop until the window has closed, and
// returns the exit code. The end of the session and the signals
// SIGTERM, SIGINT and SIGHUP close the window without asking, with the close-time publication.
int RunQuelmor(QuelmorApplication& app, TfrmMain::Options options = {});
