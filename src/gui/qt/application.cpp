#include "gui/qt/application.h"

#include "core/forms/message_seam.h"
#include "core/settings/number_text.h"
#include "gui/qt/form_font.h"
#include "gui/qt/message_boxes.h"

#include <QDialog>
#include <QIcon>
#include <QLocale>

#include <clocale>

QuelmorApplication::QuelmorApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // QApplication switches the C library to the user's locale; the core formats and parses
    // numbers itself with DecimalSeparator and must not see a locale's comma in printf/strtod.
    std::setlocale(LC_NUMERIC, "C");
    // The resources live in a static library: register them explicitly.
    Q_INIT_RESOURCE(quelmor);
    // The display name follows the application name. Setting it explicitly would make the X11
    // platform append " — Quelmor" to every window title that does not end with it.
    setApplicationName(ApplicationTitle);
    setWindowIcon(QIcon(QStringLiteral(":/quelmor.png")));
    DecimalSeparator = LocaleDecimalSeparator(QLocale::system());
    UseFormFont();
}

bool QuelmorApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
        return false;
    }
}

void ReportError(const QString& text) {
    ShowMessageBox(ErrorReportMessage(text.toStdString()), QStringLiteral("ErrorReport"));
}

void ReportError(const std::exception& error) {
    ReportError(QString::fromUtf8(error.what()));
}

void EndModalWindows() {
    // Bounded: a window that reopens itself while it is ended cannot keep this going.
    for (int left = 64; left > 0; --left) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            try {
                dialog->reject();
            } catch (const std::exception&) {
                // The program is ending: there is nobody left to report a failed Cancel to.
            }
        }
        if (QApplication::activeModalWidget() == modal) {
            modal->hide(); // it would not go: take it away all the same
        }
    }
}

char LocaleDecimalSeparator(const QLocale& locale) {
    return locale.decimalPoint() == QStringLiteral(",") ? ',' : '.';
}
