// Quelmor on Windows: the winmm joysticks, the publication into the peers' areas, the settings
// file in the current folder, and the main window with its message loop.
#include "core/publication/publisher.h"
#include "core/settings/number_text.h"
#include "gui/win32/main_window.h"
#include "gui/win32/message_boxes.h"
#include "gui/win32/win32_text.h"
#include "platform/termination_signals.h"
#include "platform/windows/winmm_joystick.h"
#include "platform/working_set.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The program reads no command-line arguments.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    DecimalSeparator = UserDecimalSeparator();
    // Installed first, so that a request to end during start-up is taken once the loop runs.
    TerminationSignals::Install();
    int code = 0;
    try {
        WinmmJoystick joystick;
        Publisher publisher(CompanionAreaName, MbmAreaName);
        SamplingCycle::Hooks hooks{[&publisher] { publisher.PublishReadings(); },
                                   [] { TrimWorkingSet(); }};
        Win32MainWindow window(joystick, std::move(hooks), DecimalSeparator,
                               [&joystick] { joystick.devicesChanged(); });
        window.Run();
    } catch (const std::exception& error) {
        ReportError(error.what());
        code = 1;
    }
    TerminationSignals::Uninstall();
    return code;
}
