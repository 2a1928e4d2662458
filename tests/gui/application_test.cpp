// The application object: its general error report for any handler that throws, its names and
// the decimal separator it takes from the locale.

#include "core/settings/number_text.h"
#include "gui/qt/application.h"
#include "support/message_boxes.h"

#include <QLocale>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// An object whose handler of one event type fails, as any of the program's handlers may.
class FailingHandler : public QObject {
public:
    static inline const QEvent::Type Fail = static_cast<QEvent::Type>(QEvent::User + 1);
    static inline const QEvent::Type Count = static_cast<QEvent::Type>(QEvent::User + 2);
    int handled = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == Fail) {
            throw std::runtime_error("Floating point division by zero");
        }
        if (e->type() == Count) {
            ++handled;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void namesAndIcon() {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quelmor"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Quelmor"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        QCOMPARE(DecimalSeparator, LocaleDecimalSeparator(QLocale::system()));
    }

    void anErrorFromAHandlerIsReportedAndTheProgramGoesOn() {
        FailingHandler handler;
        // The real error report, clicked once it is on the screen.
        MessageBoxAnswerer boxes(QMessageBox::Ok, MessageBoxAnswerer::Boxes::Shown);
        QCoreApplication::postEvent(&handler, new QEvent(FailingHandler::Fail));
        QCoreApplication::postEvent(&handler, new QEvent(FailingHandler::Count));
        QTRY_COMPARE(handler.handled, 1); // the event after the failing one is still handled
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Quelmor"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Floating point division by zero"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // The next failure is reported again, in a handler called directly by the framework.
        QEvent fail(FailingHandler::Fail);
        QCOMPARE(QCoreApplication::sendEvent(&handler, &fail), false);
        QCOMPARE(boxes.seen.size(), std::size_t{2});
        QEvent count(FailingHandler::Count);
        QVERIFY(QCoreApplication::sendEvent(&handler, &count));
        QCOMPARE(handler.handled, 2);
    }

    void anErrorFromATimerHandlerIsReported() {
        MessageBoxAnswerer boxes;
        bool after = false;
        QTimer::singleShot(0, [] { throw std::overflow_error("Floating point overflow"); });
        QTimer::singleShot(20, [&] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Floating point overflow"));
    }

    void decimalSeparatorOfTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<char>("separator");
        QTest::addRow("en_US") << "en_US" << '.';
        QTest::addRow("de_DE") << "de_DE" << ',';
        QTest::addRow("fr_FR") << "fr_FR" << ',';
        QTest::addRow("ja_JP") << "ja_JP" << '.';
        // Arabic uses its own decimal sign, which no number text here can hold.
        QTest::addRow("ar_EG") << "ar_EG" << '.';
    }
    void decimalSeparatorOfTheLocale() {
        QFETCH(QString, locale);
        QFETCH(char, separator);
        QCOMPARE(LocaleDecimalSeparator(QLocale(locale)), separator);
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
