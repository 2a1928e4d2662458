/*
 * Runs a Windows program's body inside the setup it needs. It initialises the common controls,
 * reads the user's decimal separator, and installs the termination signals before body and
 * uninstalls them after. A std::exception from body becomes a reported error and exit code 1.
 */
#include "app/windows/windows_program.h"

#include "core/settings/number_text.h"
#include "gui/win32/message_boxes.h"
#include "gui/win32/win32_text.h"
#include "platform/termination_signals.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <utility>

int RunWindowsProgram(const std::function<void()>& body) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    DecimalSeparator = UserDecimalSeparator();
    // Installed first, so that a request to end during start-up is taken once the loop runs.
    TerminationSignals::Install();
    int code = 0;
    try {
        body();
    } catch (const std::exception& error) {
        ReportError(error.what());
        // The report comes first, then code 1; Uninstall below runs on this path as on the normal
        // one.
        code = 1;
    }
    TerminationSignals::Uninstall();
    return code;
}

void RunMainWindow(IJoystick& joystick, SamplingCycle::Hooks hooks,
                   Win32MainWindow::DevicesChanged devicesChanged) {
    Win32MainWindow window(joystick, std::move(hooks), std::move(devicesChanged));
    window.Run();
}
