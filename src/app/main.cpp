/*
 * Entry point: the command line is read first and may end the run with an exit code;
 * --list-joysticks prints the listing of the kernel's input devices, one line each, and exits with
 * 0. Otherwise a display must be reachable, judged from the environment, before the Qt application
 * is built with the program's name as its only argument. The main window then runs with the
 * program's publication hooks and the joysticks the command line names.
 */
#include "app/composition.h"
#include "app/program.h"
#include "cli/command_line.h"
#include "cli/display_check.h"
#include "gui/qt/application.h"
#include "platform/posix/joystick_listing.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr const char* Description =
    "Four thermistors on two joysticks' analog axes as a thermometer: channels 1 and 2 are\n"
    "X and Y of the first joystick, 3 and 4 X and Y of the second. The readings are shown in\n"
    "a small window with a tray icon and published into the shared-memory areas of a hardware\n"
    "monitor and of a companion program. Settings live in Quelmor.ini in the current\n"
    "directory; quelmor-launch starts the program in ~/.config/quelmor instead.\n"
    "The joysticks are the kernel's event devices (/dev/input/event*): the first two found,\n"
    "in the kernel's order, unless --joystick1 and --joystick2 name them. A game port in the\n"
    "analog driver's automatic mode is one device with four axes: without a second joystick,\n"
    "channels 3 and 4 read its rudder and throttle (pins 11 and 13). --list-joysticks shows\n"
    "what is there and which channels each device would serve. Reading them needs the\n"
    "permission the package's udev rule gives to the user at the seat (or the input group).";

} // namespace

int main(int argc, char** argv) {
    CommandLine commandLine;
    // A value means the run ends here with that code; an empty optional lets the program go on
    // with commandLine filled in.
    if (const std::optional<int> code = ReadCommandLine(argc, argv, "quelmor", QUELMOR_VERSION,
                                                        Description, true, commandLine)) {
        return *code;
    }
    if (commandLine.listJoysticks) {
        EvdevInputDevices devices;
        for (const std::string& line : JoystickListing(devices, commandLine.joysticks)) {
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }
    // Checked before any Qt object exists, so a missing display ends the run with this one line
    // and code 1.
    if (!DisplayAvailable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                          std::getenv("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "quelmor: %s\n", NoDisplayText);
        return 1;
    }
    // Without arguments, Qt sees the program's name only.
    static int qtArgc = 1;
    // Static because QApplication keeps references to argc and argv, which must stay valid as long
    // as it lives.
    static char* qtArgs[] = {argv[0], nullptr};
    QuelmorApplication app(qtArgc, qtArgs);
    // The peers' areas, the trim and the system's joysticks (those RunQuelmor opens).
    TfrmMain::Options options;
    options.hooks = ProgramHooks();
    return RunQuelmor(app, std::move(options), commandLine.joysticks);
}
