#pragma once

#include "core/acquisition/sampling_cycle.h"
#include "gui/win32/main_window.h"
#include "platform/joystick.h"

#include <functional>

// What every Windows program of ours does around its main window: the common controls it
// builds on, the user's decimal separator, the host's requests to end taken from the start (the
// message loop acts on them once it runs), and an error that keeps the program from running
// reported in a box. Runs body and gives the program's exit code: 0, or 1 after such an error.
int RunWindowsProgram(const std::function<void()>& body);

// Makes the main window on the joysticks and the hooks and runs it until the program ends.
void RunMainWindow(IJoystick& joystick, SamplingCycle::Hooks hooks,
                   Win32MainWindow::DevicesChanged devicesChanged = {});
