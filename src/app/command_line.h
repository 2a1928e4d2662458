#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

// What a window program was asked for on its command line.
struct CommandLine {
    // The device nodes named for joystick 1 (channels 1 and 2) and 2 (channels 3 and 4); empty
    // ones are found among the system's joysticks.
    std::array<std::string, 2> joysticks;
};

// The command line of the window programs: --help and --version, and for a program that reads
// joysticks (takesDevices) --joystick1 and --joystick2. It is read on a bare QCoreApplication,
// which needs no display, so the answers work on a text console; the window's own application
// object is made afterwards and sees only the program's name. Gives the exit code when the
// program ends here: 0 after --help and --version (the parser exits itself), 1 on an unknown
// option, a missing value or an argument that is no option; nullopt when it goes on with what
// was read.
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
                                          "and 4). Without it, the second joystick found."),
                           QStringLiteral("device"))};
    if (takesDevices) {
        for (const QCommandLineOption& option : devices) {
            parser.addOption(option);
        }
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
            if (parser.isSet(devices[i]) && path.isEmpty()) {
                std::fprintf(stderr, "%s: --joystick%zu needs a device path\n", name, i + 1);
                return 1;
            }
            read.joysticks[i] = QFile::encodeName(path).toStdString();
        }
    }
    return std::nullopt;
}
