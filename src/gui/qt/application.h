#pragma once

#include "core/forms/program_texts.h"

#include <QApplication>
#include <QString>

#include <exception>

class QLocale;

// The application object. Any std::exception that escapes an event handler ends up here and is
// shown by the general error report; the program goes on running.
class QuelmorApplication : public QApplication {
    Q_OBJECT
public:
    // Sets the title and icon and reads the locale's decimal separator into DecimalSeparator.
    QuelmorApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The general error report: a critical message box titled "Quelmor" with the error's text and
// an OK button (through the message-box seam). Returns when the user has closed it.
void ReportError(const QString& text);
void ReportError(const std::exception& error);

// Ends every modal window that is open (dialogs, message boxes), innermost first, as if cancelled:
// a dialog's Cancel runs, a message box returns no answer (neither OK nor any other button). Each
// window's own event loop returns once control gets back to it, so a caller inside the innermost
// loop still has them on its stack until its handler returns.
void EndModalWindows();

// The decimal separator of a locale as the number texts use it: ',' or '.'; any other
// separator gives '.'.
char LocaleDecimalSeparator(const QLocale& locale);
