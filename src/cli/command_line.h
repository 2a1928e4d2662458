#pragma once

#include "platform/posix/evdev_joystick.h"
#include "platform/posix/joystick_axes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

// What a window program was asked for on its command line.
struct CommandLine {
    // The devices and axes chosen for joystick 1 (channels 1 and 2) and 2 (channels 3 and 4);
    // an empty device is found among the system's joysticks, absent axes are the usual ones.
    std::array<JoystickChoice, 2> joysticks;
    // Print what Quelmor sees of the input devices and end.
    bool listJoysticks = false;
};

// The command line of the window programs: --help and --version, and for a program that reads
// joysticks (takesDevices) --joystick1, --joystick2, --axes1, --axes2 and --list-joysticks. It
// is read on a bare QCoreApplication, which needs no display, so the answers work on a text
// console; the window's own application object is made afterwards and sees only the program's
// name. Gives the exit code when the program ends here: 0 after --help and --version (the
// parser exits itself), 1 on an unknown option, a missing value or an argument that is no
// option, 2 on a value that is no device or no axes (one line naming it); nullopt when it goes
// on with what was read.
inline std::optional<int> ReadCommandLine(int argc, char** argv, const char* name,
                                          const char* version, const char* description,
                                          bool takesDevices, CommandLine& read) {
    if (argc <= 1) {
        return std::nullopt;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const std::array<QCommandLineOption, 2> devices{
        QCommandLineOption(QStringLiteral("joystick1"),
                           QStringLiteral("The event device of the first joystick (channels 1 "
                                          "and 2), e.g. /dev/input/by-id/...-event-joystick or "
                                          "/dev/input/event5. Without it, the first joystick "
                                          "found."),
                           QStringLiteral("device")),
        QCommandLineOption(QStringLiteral("joystick2"),
                           QStringLiteral("The event device of the second joystick (channels 3 "
                                          "and 4); it may be the first one's device. Without "
                                          "it, the second joystick found or, when there is "
                                          "none, the first one's third and fourth axes (a game "
                                          "port's rudder and throttle)."),
                           QStringLiteral("device"))};
    const std::array<QCommandLineOption, 2> axes{
        QCommandLineOption(QStringLiteral("axes1"),
                           QStringLiteral("The first joystick's two axes for channels 1 and 2, "
                                          "by name (x, y, z, rx, ry, rz, throttle, rudder, "
                                          "wheel, gas, brake, hat0x, ...) or code (0 to 63), "
                                          "e.g. x,y (the default)."),
                           QStringLiteral("axis,axis")),
        QCommandLineOption(QStringLiteral("axes2"),
                           QStringLiteral("The second joystick's two axes for channels 3 and 4, "
                                          "e.g. rudder,throttle or z,rz."),
                           QStringLiteral("axis,axis"))};
    const QCommandLineOption list(QStringLiteral("list-joysticks"),
                                  QStringLiteral("Print every event device with its axes' "
                                                 "readings, whether it is a joystick and which "
                                                 "channels it would serve, and exit. Needs no "
                                                 "display."));
    if (takesDevices) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            parser.addOption(devices[i]);
            parser.addOption(axes[i]);
        }
        parser.addOption(list);
    }
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: takes no arguments besides its options (got \"%s\")\n", name,
                     parser.positionalArguments().value(0).toLocal8Bit().constData());
        return 1;
    }
    if (takesDevices) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const QString path = parser.value(devices[i]);
            const std::string device = QFile::encodeName(path).toStdString();
            if (parser.isSet(devices[i]) && path.isEmpty()) {
                std::fprintf(stderr, "%s: --joystick%zu needs a device path\n", name, i + 1);
                return 2;
            }
            // A device may be plugged in later; what is there must be a device.
            struct stat st {};
            if (!device.empty() && stat(device.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
                std::fprintf(stderr, "%s: --joystick%zu \"%s\" is no device\n", name, i + 1,
                             device.c_str());
                return 2;
            }
            read.joysticks[i].device = device;
            if (parser.isSet(axes[i])) {
                const std::string text = parser.value(axes[i]).toStdString();
                read.joysticks[i].axes = ParseAxisPair(text);
                if (!read.joysticks[i].axes) {
                    std::fprintf(stderr,
                                 "%s: --axes%zu \"%s\" is not two different axes (names such as "
                                 "x, y, z, rz, rudder, throttle, or codes 0 to 63, with a comma "
                                 "between)\n",
                                 name, i + 1, text.c_str());
                    return 2;
                }
            }
        }
        read.listJoysticks = parser.isSet(list);
    }
    return std::nullopt;
}
