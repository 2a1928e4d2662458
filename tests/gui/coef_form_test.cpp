/*
 * Tests the coefficients dialog: twelve edits, one per coefficient of sensors 1 to 4, feed the
 * in-memory Channels table and the settings file. Before each test, init resets settings,
 * acquisition state, the decimal separator and every coefficient to a known start value, and
 * installs a fresh message box answerer. Edits and buttons are found by object name, so a renamed
 * control stops the run at once. Every value check goes through viaText, since a coefficient is
 * stored and shown as its 15-digit general text.
 */
#include "core/acquisition/channels.h"
#include "core/settings/number_text.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "support/dialog_support.h"
#include "support/message_boxes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <string>

namespace {

// The lower-case key stems for coefficients A, B and C; the same letters, upper-cased, build the
// edit names.
const char stems[] = {'a', 'b', 'c'};

// Subtracting 32 from the ASCII letter gives its upper-case form, so editName(1, 0) is "edtA1" and
// editName(4, 2) is "edtC4".
QString editName(int n, int k) {
    return QStringLiteral("edt%1%2").arg(QChar(stems[k] - 32)).arg(n);
}

// Returns a reference, so init can assign through it; n runs from 1 to 4 and k from 0 to 2,
// picking A, B or C.
double& coefficient(int n, int k) {
    return k == 0 ? Channels[n].A : k == 1 ? Channels[n].B : Channels[n].C;
}

// Distinct values, one per edit, in both text forms (fixed-point and exponent).
double startValue(int n, int k) {
    // Laid out sensor by sensor: index (n - 1) * 3 + k, so startValue(2, 0) is element 3, 2.0 / 3,
    // and startValue(2, 2) is element 5, -1.25e-7.
    static const double values[12] = {1.1135e-3, 2.3657e-4, 7.9004e-8, 2.0 / 3,  0,      -1.25e-7,
                                      1e15,      0.5,       1e-5,      -123.456, 0.0001, 3.5e20};
    // Only valid for n 1..4 and k 0..2; any other pair reads outside the table.
    return values[(n - 1) * 3 + k];
}

// Reads one key from the "Sensors" section, named by stem and sensor number, e.g. "b3" for n = 3,
// k = 1.
double storedFloat(int n, int k) {
    SettingsFile file;
    // The -999 passed here matches none of the start values, so a comparison against a key that
    // was never written does not pass.
    const std::string key = std::string(1, stems[k]) + std::to_string(n);
    return file.GetFloat("Sensors", key, -999);
}

// The value a coefficient has after a trip through its 15-digit text.
double viaText(double value) {
    // 2.0 / 3 formats as "0.666666666666667" and parses back to a double that is not 2.0 / 3,
    // which is why checks compare against this rather than the raw value.
    return ParseFloat(FormatGeneral(value, '.'), '.').value;
}

// Select all, then Backspace clears the edit by key presses, so the change arrives as user input;
// an empty text leaves the edit empty.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// Each private slot is one test case; QtTest calls init before every one of them.
class CoefFormTest : public QObject {
    Q_OBJECT

    WorkDir m_scratch;
    // Answers every message box, the error reports included, and records it.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

    // qFatal stops the run here, so a missing edit never hands a null pointer to the checks that
    // follow.
    static QLineEdit* edit(QDialog& d, int n, int k) {
        auto* e = d.findChild<QLineEdit*>(editName(n, k));
        if (!e) {
            qFatal("no edit %s", qPrintable(editName(n, k)));
        }
        return e;
    }
    // Same lookup as edit, for buttons named as in the form table, e.g. "btnApply".
    static QPushButton* button(QDialog& d, const char* name) {
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(name));
        if (!b) {
            qFatal("no button %s", name);
        }
        return b;
    }

private slots:
    // Each test starts from an empty settings file and the twelve start values, with the point as
    // separator.
    void init() {
        m_scratch.clearSettings();
        ResetAcquisitionState();
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                coefficient(n, k) = startValue(n, k);
            }
        }
        DecimalSeparator = '.';
        // Replacing the pointer destroys the previous test's answerer, so seen lists never carry
        // over between tests.
        m_boxes = std::make_unique<MessageBoxAnswerer>();
    }

    // Each opening test runs once with each decimal separator.
    void openingShowsEachCoefficientInItsEdit_data() {
        QTest::addColumn<char>("separator");
        QTest::newRow("point") << '.';
        QTest::newRow("comma") << ',';
    }

    void openingShowsEachCoefficientInItsEdit() {
        QFETCH(char, separator);
        // Set before the dialog is built, since the dialog formats its texts as it opens.
        DecimalSeparator = separator;
        TfrmCoef d;
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("Coefficients"));
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                QCOMPARE(edit(d, n, k)->text(),
                         QString::fromStdString(FormatGeneral(startValue(n, k), separator)));
            }
        }
        const QString sep(QChar::fromLatin1(separator));
        // 1.1135e-3 shows in fixed-point form, "0.0011135", while 7.9004e-8 switches to an
        // exponent, "7.9004E-8".
        QCOMPARE(edit(d, 1, 0)->text(), QStringLiteral("0") + sep + QStringLiteral("0011135"));
        QCOMPARE(edit(d, 1, 2)->text(), QStringLiteral("7") + sep + QStringLiteral("9004E-8"));
        QCOMPARE(edit(d, 2, 0)->text(),
                 QStringLiteral("0") + sep + QStringLiteral("666666666666667"));
        // 1e15 has no fraction, so no separator appears and the text is the same for both rows.
        QCOMPARE(edit(d, 3, 0)->text(), QStringLiteral("1E15"));
        // Opening alone changes nothing, so Apply starts disabled.
        QVERIFY(!button(d, "btnApply")->isEnabled());
        // The ordinary sizeable frame with minimize, maximize and close buttons.
        QVERIFY(d.minimumSize() != d.maximumSize());
        QVERIFY(d.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(d.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        // Opening the dialog must not write the settings file.
        QVERIFY(!m_scratch.hasSettings());
    }

    // Only sensor 2's A is set long; the other edits keep the short start values.
    void aLongCoefficientShowsFromItsStart() {
        // A sign and fifteen digits after "0.000": wider than the edit even in the forms' font.
        Channels[2].A = -1.12345678901234e-4;
        TfrmCoef d;
        d.show();
        // Widths and the cursor rectangle are only meaningful once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QLineEdit* e = edit(d, 2, 0);
        QCOMPARE(e->text(), QStringLiteral("-0.000112345678901234"));
        QVERIFY2(e->fontMetrics().horizontalAdvance(e->text()) > e->width(),
                 "the text must be too long for the edit to show the fault");
        // The whole number is at hand as the edit's tool tip.
        QCOMPARE(e->toolTip(), e->text());
        // A filled edit shows the start of its number, so the user reads "-0.00011234..." and
        // not the tail "...0112345678901234", which looks like another value.
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                // Every edit, long or short, must have its cursor at the start.
                QCOMPARE(edit(d, n, k)->cursorPosition(), 0);
            }
        }
        // The cursor rectangle lies in the left half, so the view is scrolled to the number's
        // start, not its end.
        QVERIFY(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < e->width() / 2);
    }

    // Fixed pixel geometry of the last edit, its group box and Apply, so a layout change shows up
    // here.
    void captionsFitTheirControls() {
        TfrmCoef d;
        d.show();
        QCOMPARE(clippedCaptions(d), QStringList());
        QCOMPARE(edit(d, 4, 2)->geometry(), QRect(24, 64, 121, 21));
        QCOMPARE(edit(d, 4, 2)->parentWidget()->geometry(), QRect(156, 96, 153, 93));
        QCOMPARE(button(d, "btnApply")->geometry(), QRect(232, 192, 75, 25));
    }

    // Deleting one trailing character with End and Backspace counts as a change.
    void anyEditChangeEnablesApply() {
        TfrmCoef d;
        d.show();
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                // Disabled again before each edit, so each edit on its own must enable Apply.
                button(d, "btnApply")->setEnabled(false);
                QLineEdit* e = edit(d, n, k);
                e->setFocus();
                QTest::keyClick(e, Qt::Key_End);
                QTest::keyClick(e, Qt::Key_Backspace);
                QVERIFY2(button(d, "btnApply")->isEnabled(), qPrintable(e->objectName()));
            }
        }
        for (int n = 1; n <= 4; ++n) {
            // Only the A coefficients are checked; typing alone must leave them as they were.
            QCOMPARE(Channels[n].A, startValue(n, 0)); // nothing is taken while typing
        }
    }

    // Each row types into sensor 3's B edit; taken rows give the parsed value, the others must
    // leave the start value.
    void applyTakesEveryEditThatParses_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::newRow("upper-case exponent") << '.' << "1E-3" << true << 0.001;
        QTest::newRow("lower-case exponent") << '.' << "1e-3" << true << 0.001;
        QTest::newRow("blanks around") << '.' << "  0.001  " << true << 0.001;
        QTest::newRow("signs") << '.' << "-2.5e+2" << true << -250.0;
        QTest::newRow("plus sign") << '.' << "+7" << true << 7.0;
        QTest::newRow("comma locale") << ',' << "0,5" << true << 0.5;
        QTest::newRow("comma locale, exponent") << ',' << "1,25E-7" << true << 1.25e-7;
        // The separator must be exactly the locale's: a point under a comma locale does not parse.
        QTest::newRow("point where the locale has a comma") << ',' << "0.5" << false << 0.0;
        QTest::newRow("comma where the locale has a point") << '.' << "0,5" << false << 0.0;
        // A grouping comma is not accepted, so "1,000.5" is refused.
        QTest::newRow("digit grouping") << '.' << "1,000.5" << false << 0.0;
        QTest::newRow("emptied") << '.' << "" << false << 0.0;
        QTest::newRow("blanks only") << '.' << "   " << false << 0.0;
        QTest::newRow("letters") << '.' << "abc" << false << 0.0;
        // 1E400 overflows a double and is refused, not clamped.
        QTest::newRow("beyond the double range") << '.' << "1E400" << false << 0.0;
    }

    // The dialog stays open after Apply, and no error box is shown for a text that does not parse.
    void applyTakesEveryEditThatParses() {
        QFETCH(char, separator);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(double, value);
        DecimalSeparator = separator;
        TfrmCoef d;
        d.show();
        typeInto(edit(d, 3, 1), text);
        QTest::mouseClick(button(d, "btnApply"), Qt::LeftButton);

        QVERIFY(reportedErrors(*m_boxes).isEmpty());
        // A refused text keeps startValue(3, 1), 2.3657e-4.
        QCOMPARE(Channels[3].B, taken ? value : startValue(3, 1));
        QCOMPARE(edit(d, 3, 1)->text(), text); // Apply leaves the texts alone
        // Apply disables itself once it has run.
        QVERIFY(!button(d, "btnApply")->isEnabled());
        QVERIFY(d.isVisible());
        // All twelve keys, the untaken one with its unchanged value.
        SettingsFile file;
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                // Every one of the twelve keys is written, each as the text form of its in-memory
                // value.
                QCOMPARE(storedFloat(n, k), viaText(coefficient(n, k)));
            }
        }
        // Opening again shows the unchanged value, not the text that did not parse.
        TfrmCoef again;
        // A new dialog shows the formatted coefficient, so the rejected text did not reach memory.
        QCOMPARE(edit(again, 3, 1)->text(),
                 QString::fromStdString(FormatGeneral(Channels[3].B, separator)));
    }

    // Each edit gets a value that names it, n * 10 + k, e.g. 31 for sensor 3's B, so a crossed
    // wire shows.
    void eachEditFeedsItsOwnCoefficient() {
        TfrmCoef d;
        d.show();
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                edit(d, n, k)->setText(QString::number(n * 10 + k));
            }
        }
        // This one text does not parse, so only (2, 2) keeps its start value, -1.25e-7, and the
        // eleven others are taken.
        edit(d, 2, 2)->setText(QStringLiteral("x")); // left alone on its own
        QTest::mouseClick(button(d, "btnApply"), Qt::LeftButton);
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                // Both memory and file are checked, so each edit must reach its own coefficient
                // and its own key.
                const double expected = n == 2 && k == 2 ? startValue(2, 2) : n * 10 + k;
                QCOMPARE(coefficient(n, k), expected);
                QCOMPARE(storedFloat(n, k), expected);
            }
        }
    }

    // OK takes and saves every edit even when nothing was changed and Apply is disabled.
    void okWithApplyDisabledStillTakesAndSaves() {
        TfrmCoef d;
        bool applyWasDisabled = false;
        // execWith runs the lambda while the modal dialog is open, then returns the dialog's
        // result.
        const int result = execWith(d, [&] {
            applyWasDisabled = !button(d, "btnApply")->isEnabled();
            QTest::mouseClick(button(d, "btnOK"), Qt::LeftButton);
        });
        QVERIFY(applyWasDisabled);
        QCOMPARE(result, int(QDialog::Accepted));
        // Each coefficient becomes the value of its 15-digit text.
        QCOMPARE(Channels[2].A, viaText(2.0 / 3));
        QVERIFY(Channels[2].A != 2.0 / 3);
        for (int n = 1; n <= 4; ++n) {
            for (int k = 0; k < 3; ++k) {
                QCOMPARE(storedFloat(n, k), viaText(startValue(n, k)));
            }
        }
    }

    // Return in an edit closes the dialog as OK, taking the typed value.
    void enterInAnEditActsAsOK() {
        TfrmCoef d;
        const int result = execWith(d, [&] {
            typeInto(edit(d, 4, 2), QStringLiteral("4.5e-8"));
            QTest::keyClick(edit(d, 4, 2), Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(Channels[4].C, 4.5e-8);
        QCOMPARE(storedFloat(4, 2), 4.5e-8);
    }

    // The three ways to reject: 0 is the Cancel button, 1 is Escape, 2 is closing the window.
    void cancellingTakesNothingButKeepsAnEarlierApply_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("title bar close") << 2;
    }

    // An Apply before cancelling stays in effect; edits typed after it are dropped.
    void cancellingTakesNothingButKeepsAnEarlierApply() {
        QFETCH(int, how);
        TfrmCoef d;
        QByteArray fileAfterApply;
        const int result = execWith(d, [&] {
            typeInto(edit(d, 1, 0), QStringLiteral("0.005"));
            QTest::mouseClick(button(d, "btnApply"), Qt::LeftButton);
            // The file's bytes right after Apply; cancelling must leave them exactly as they are.
            fileAfterApply = QByteArray::fromStdString(m_scratch.settingsText());
            typeInto(edit(d, 1, 0), QStringLiteral("0.006"));
            typeInto(edit(d, 2, 1), QStringLiteral("0.007"));
            if (how == 0) {
                QTest::mouseClick(button(d, "btnCancel"), Qt::LeftButton);
            } else if (how == 1) {
                QTest::keyClick(edit(d, 2, 1), Qt::Key_Escape);
            } else {
                // close on a modal dialog rejects it, like the title bar's close button.
                d.close();
            }
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // The applied 0.005 remains; the later 0.006 is dropped.
        QCOMPARE(Channels[1].A, 0.005);
        QCOMPARE(Channels[2].B, startValue(2, 1));
        QVERIFY(!fileAfterApply.isEmpty());
        QCOMPARE(QByteArray::fromStdString(m_scratch.settingsText()), fileAfterApply);
    }

    // With writes blocked, Apply and OK each report the failure, Apply stays enabled and OK does
    // not close the dialog.
    void aRefusedWriteKeepsApplyEnabledAndTheDialogOpen() {
        m_scratch.blockWrites();
        TfrmCoef d;
        bool applyEnabled = false, openAfterOK = false;
        const int result = execWith(d, [&] {
            typeInto(edit(d, 1, 0), QStringLiteral("0.005"));
            QTest::mouseClick(button(d, "btnApply"), Qt::LeftButton);
            applyEnabled = button(d, "btnApply")->isEnabled();
            QTest::mouseClick(button(d, "btnOK"), Qt::LeftButton);
            openAfterOK = d.isVisible();
            // Because OK left the dialog open, done with a code no button gives ends exec and
            // shows where the result came from.
            d.done(77);
        });
        QCOMPARE(result, 77);
        QVERIFY(applyEnabled);
        QVERIFY(openAfterOK);
        const QString error = QStringLiteral("Unable to write to .\\Quelmor.ini");
        // One report from Apply and one from OK, with the same text.
        QCOMPARE(reportedErrors(*m_boxes), (QStringList{error, error}));
        // The coefficient is set in memory before the failed write, and stays set.
        QCOMPARE(Channels[1].A, 0.005); // taken before the write
    }

    // The dialog opens with the focus on sensor 1's A edit, its cursor at the start.
    void opensWithTheFocusOnTheFirstSensorsA() {
        TfrmCoef d;
        QWidget* focused = nullptr;
        int cursor = -1;
        const int result = execWith(d, [&] {
            // Focus is set asynchronously once the dialog shows, so this waits for it.
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            focused = QApplication::focusWidget();
            cursor = edit(d, 1, 0)->cursorPosition();
            d.close();
        });
        QCOMPARE(focused, static_cast<QWidget*>(edit(d, 1, 0)));
        QCOMPARE(cursor, 0); // the number's start in view
        QCOMPARE(result, int(QDialog::Rejected));
    }
};

// The application object must exist before any widget is built; qExec then runs every private slot
// in turn.
int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    CoefFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "coef_form_test.moc"
