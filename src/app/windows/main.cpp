// Quelmor on Windows: the winmm joysticks, the publication into the peers' areas, the settings
// file in the current folder, and the main window with its message loop.
#include "app/composition.h"
#include "app/windows/windows_program.h"
#include "platform/windows/winmm_joystick.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The program reads no command-line arguments.
    return RunWindowsProgram([] {
        WinmmJoystick joystick;
        RunMainWindow(joystick, ProgramHooks(), [&joystick] { joystick.devicesChanged(); });
    });
}
