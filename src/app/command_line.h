#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <cstdio>

// The command line of the window programs: --help and --version, nothing else. It is read on a
// bare QCoreApplication, which needs no display, so both answers work on a text console; the
// window's own application object is made afterwards and sees only the program's name.
// Call it only when there are arguments: it always ends the program (the parser exits with 0
// after --help and --version and with 1 on an unknown option), and returns 1 for arguments that
// are no options.
inline int AnswerCommandLine(int argc, char** argv, const char* name, const char* version,
                             const char* description) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    std::fprintf(stderr, "%s: takes no arguments besides --help and --version (got \"%s\")\n", name,
                 parser.positionalArguments().value(0).toLocal8Bit().constData());
    return 1;
}
