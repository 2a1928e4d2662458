/*
 * Drives the sensor calibration dialog through Qt Test as a user would: typing the three
 * temperatures, pressing each point's capture button, ticking channel boxes and closing with
 * Finish, Cancel, Return, Escape or a close request. The checks look at the global state the
 * dialog shares with the rest of the program: the temperatures, the taken flags, the captured
 * points and each channel's coefficients, plus the keys in the settings file. The path the tests
 * rely on is to capture all three points, tick at least one box, then press Finish, which solves
 * the ticked channels in ascending order and writes the file. init puts the globals, the settings
 * and the message box answerer back to a known state before each case.
 */
#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "core/settings/number_text.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/window_timer.h"
#include "support/controls.h"
#include "support/dialog_support.h"
#include "support/message_boxes.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <cmath>

namespace {

// Old coefficients every test starts from, distinct per channel.
double oldA(int n) {
    // Channel 2 gives 1.0e-3 + 2e-5 = 1.02e-3; each channel gets its own value, so
    // expectOldCoefficients spots a coefficient written into the wrong channel as well as one that
    // changed.
    return 1.0e-3 + n * 1.0e-5;
}
double oldB(int n) {
    return 2.0e-4 + n * 1.0e-6;
}
double oldC(int n) {
    return 9.0e-8 + n * 1.0e-9;
}

// Select-all and Backspace clear the edit first. The text then goes in key by key, so the form
// reacts to every intermediate text as it would for a user. With an empty text the edit is simply
// left empty.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void tick(QCheckBox* box) {
    // The box's centre can miss it: click near its left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
}

// Bold marks a point that is still pending. All three are bold at opening, a capture clears it,
// and a changed temperature sets it again.
bool isBold(const QPushButton* button) {
    return button->font().bold();
}

// Reads back what Finish wrote under the "Sensors" section, so the tests compare the stored text's
// value rather than the in-memory coefficient.
double storedFloat(const char* key) {
    SettingsFile file;
    return file.GetFloat("Sensors", key, -999);
}

} // namespace

// Each private slot is a Qt Test case, and Qt Test calls init before every one of them. Both
// members are replaced or cleared per case, so nothing written or answered in one case leaks into
// the next.
class KaliFormTest : public QObject {
    Q_OBJECT

    WorkDir m_scratch;
    // Answers every message box, the error reports included, and records it.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

    // Presses the point's button with the given raw readings of the four channels current.
    static void capture(QDialog& d, const char* button, double r1, double r2, double r3,
                        double r4) {
        // The live readings are set before the click because the button copies whatever Raw holds
        // at the moment it is pressed.
        Channels[1].Raw = r1;
        Channels[2].Raw = r2;
        Channels[3].Raw = r3;
        Channels[4].Raw = r4;
        QTest::mouseClick(child<QPushButton>(d, button), Qt::LeftButton);
    }

    // Captures all three points: channel 1 and 2 like a 10 kOhm thermistor (falling and
    // rising), channel 3 with a missing sensor (equal readings), channel 4 falling again.
    static void captureAll(QDialog& d) {
        // Captures run low, medium, high. After the third one all points are taken, which is what
        // enables Finish in the tests that use this.
        capture(d, "btnTlow", 19900, 5330, 30000, 40000);
        capture(d, "btnTmid", 10000, 10000, 30000, 20000);
        capture(d, "btnThigh", 5330, 19900, 30000, 11000);
    }

    static void expectOldCoefficients(int n) {
        // Exact comparison: an untouched channel must keep the very same bits it was given in
        // init.
        QCOMPARE(Channels[n].A, oldA(n));
        QCOMPARE(Channels[n].B, oldB(n));
        QCOMPARE(Channels[n].C, oldC(n));
    }

    // The channel's coefficients convert its three captured readings back to 10, 25, 40.
    static void expectSolved(int n) {
        // The readings come from CalPoints, so this checks the coefficients against what the form
        // actually captured. The check uses the Steinhart–Hart form 1/T = A + B·ln R + C·(ln R)³,
        // in long double, then converts kelvin to °C. Channel 2's low reading of 5330 must come
        // back as 10 °C, within 1e-9.
        const double r[] = {CalPoints[n].RLow, CalPoints[n].RMid, CalPoints[n].RHigh};
        const double t[] = {10, 25, 40};
        for (int i = 0; i < 3; ++i) {
            const long double L = std::log(static_cast<long double>(r[i]));
            const long double inv = Channels[n].A + Channels[n].B * L + Channels[n].C * L * L * L;
            QVERIFY2(std::fabs(static_cast<double>(1 / inv - 273.15L) - t[i]) < 1e-9,
                     qPrintable(QStringLiteral("channel %1 point %2").arg(n).arg(i)));
        }
    }

private slots:
    // Clearing the settings and resetting both state blocks comes before seeding the coefficients,
    // so the reset cannot overwrite them. The new answerer replaces the previous case's one
    // together with its recorded boxes.
    void init() {
        m_scratch.clearSettings();
        ResetAcquisitionState();
        ResetCalibrationState();
        for (int n = 1; n <= 4; ++n) {
            Channels[n].A = oldA(n);
            Channels[n].B = oldB(n);
            Channels[n].C = oldC(n);
        }
        // The comma-locale data rows override this before their dialog is built.
        DecimalSeparator = '.';
        m_boxes = std::make_unique<MessageBoxAnswerer>();
    }

    void openingShowsTheStartPointsAndLiveReadings() {
        // Values of an earlier opening are not kept.
        TLow = 1;
        TMid = 2;
        THigh = 3;
        LowTaken = MidTaken = HighTaken = true;
        // The raw label rounds to a whole number: 21872.5 shows as 21873 and 10000.49 as 10000.
        // Channel 3 keeps the value the reset gave it and shows 0.
        Channels[1].Raw = 21872.5;
        Channels[2].Raw = 10000.49;
        Channels[4].Raw = 65535;

        // Building the dialog, not showing it, is what restores 10/25/40 and clears the taken
        // flags set above.
        TfrmKali d;
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("Calibrate sensors"));
        QCOMPARE(d.size(), QSize(291, 285));
        QCOMPARE(child<QLineEdit>(d, "edtTlow")->text(), QStringLiteral("10"));
        QCOMPARE(child<QLineEdit>(d, "edtTmid")->text(), QStringLiteral("25"));
        QCOMPARE(child<QLineEdit>(d, "edtThigh")->text(), QStringLiteral("40"));
        QCOMPARE(TLow, 10.0);
        QCOMPARE(TMid, 25.0);
        QCOMPARE(THigh, 40.0);
        QVERIFY(!LowTaken && !MidTaken && !HighTaken);
        for (const char* name : {"btnTlow", "btnTmid", "btnThigh"}) {
            QVERIFY2(child<QPushButton>(d, name)->isEnabled(), name);
            QVERIFY2(isBold(child<QPushButton>(d, name)), name);
        }
        // Finish stays disabled until all three points have been captured.
        QVERIFY(!child<QPushButton>(d, "btnOK")->isEnabled());
        QCOMPARE(child<QLabel>(d, "lblR1")->text(), QStringLiteral("Raw data: 21873"));
        QCOMPARE(child<QLabel>(d, "lblR2")->text(), QStringLiteral("Raw data: 10000"));
        QCOMPARE(child<QLabel>(d, "lblR3")->text(), QStringLiteral("Raw data: 0"));
        QCOMPARE(child<QLabel>(d, "lblR4")->text(), QStringLiteral("Raw data: 65535"));
        for (const char* name : {"cbx1", "cbx2", "cbx3", "cbx4"}) {
            QVERIFY2(!child<QCheckBox>(d, name)->isChecked(), name);
        }
        // The labels size themselves to their text.
        QLabel* raw = child<QLabel>(d, "lblR4");
        QVERIFY(raw->width() >= raw->sizeHint().width());
        // Channel 4 sits in the fifth group box; the fourth is the "Calibrate" group.
        QCOMPARE(raw->parentWidget()->objectName(), QStringLiteral("GroupBox5"));
        QCOMPARE(child<QGroupBox>(d, "GroupBox5")->title(), QStringLiteral("Sensor 4"));
        QCOMPARE(child<QPushButton>(d, "btnThigh")->parentWidget()->objectName(),
                 QStringLiteral("GroupBox4"));
    }

    void pointButtonsFollowTheTemperatures_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("mid");
        QTest::addColumn<QString>("high");
        QTest::addColumn<bool>("highOn");
        QTest::addColumn<bool>("midOn");
        QTest::addColumn<bool>("lowOn");
        // Taken together, the rows show that the point buttons need both gaps (low to medium,
        // medium to high) to be at least 10. A gap of exactly 10 passes; otherwise all three
        // buttons go off, and a field whose text is rejected also turns its own button off.
        QTest::newRow("both bounds inclusive") << '.' << "15"
                                               << "25"
                                               << "35" << true << true << true;
        QTest::newRow("low too close") << '.' << "16"
                                       << "25"
                                       << "40" << false << false << false;
        QTest::newRow("high too close") << '.' << "10"
                                        << "30.5"
                                        << "40" << false << false << false;
        // A rejected field still takes part in the gap check. With high emptied, medium 245 passes
        // and 245.5 fails, so the check treats high as 255. In the same way, with low emptied,
        // medium has to reach 265.
        QTest::newRow("high emptied") << '.' << "10"
                                      << "25"
                                      << "" << false << true << true;
        QTest::newRow("high emptied, medium 245") << '.' << "10"
                                                  << "245"
                                                  << "" << false << true << true;
        QTest::newRow("high emptied, medium 245.5") << '.' << "10"
                                                    << "245.5"
                                                    << "" << false << false << false;
        QTest::newRow("low emptied") << '.' << ""
                                     << "25"
                                     << "40" << false << false << false;
        QTest::newRow("low emptied, medium 265") << '.' << ""
                                                 << "265"
                                                 << "275" << true << true << false;
        // The text "255" is rejected just like an empty or unparsable one; the test body checks
        // that THigh ends at InvalidTemp.
        QTest::newRow("high 255 is no number") << '.' << "10"
                                               << "25"
                                               << "255" << false << true << true;
        QTest::newRow("high beyond double range") << '.' << "10"
                                                  << "25"
                                                  << "1e400" << false << true << true;
        QTest::newRow("medium letters") << '.' << "10"
                                        << "abc"
                                        << "40" << false << false << false;
        QTest::newRow("negative temperatures") << '.' << "-40"
                                               << "-30"
                                               << "-20" << true << true << true;
        // 0.1 + 10 is 10.1 in double arithmetic but lies above the double 10.1 in extended.
        QTest::newRow("sums in extended precision") << '.' << "0.1"
                                                    << "10.1"
                                                    << "20.1" << false << false << false;
        // With a comma separator, "30,5" parses as 30.5: the gaps are 20.5 and 10, both allowed.
        QTest::newRow("comma locale") << ',' << "10"
                                      << "30,5"
                                      << "40,5" << true << true << true;
        // A point is refused under the comma locale, so medium is rejected and the gap check fails
        // for all three buttons.
        QTest::newRow("point where the locale has a comma") << ',' << "10"
                                                            << "25.0"
                                                            << "40" << false << false << false;
    }

    void pointButtonsFollowTheTemperatures() {
        QFETCH(char, separator);
        QFETCH(QString, low);
        QFETCH(QString, mid);
        QFETCH(QString, high);
        QFETCH(bool, highOn);
        QFETCH(bool, midOn);
        QFETCH(bool, lowOn);
        // Set before the dialog is built, so the form parses with this row's separator from the
        // start.
        DecimalSeparator = separator;
        TfrmKali d;
        d.show();
        typeInto(child<QLineEdit>(d, "edtTlow"), low);
        typeInto(child<QLineEdit>(d, "edtTmid"), mid);
        typeInto(child<QLineEdit>(d, "edtThigh"), high);
        // Only the state after all three fields are typed is checked. The states while typing are
        // not.
        QCOMPARE(child<QPushButton>(d, "btnThigh")->isEnabled(), highOn);
        QCOMPARE(child<QPushButton>(d, "btnTmid")->isEnabled(), midOn);
        QCOMPARE(child<QPushButton>(d, "btnTlow")->isEnabled(), lowOn);
        QVERIFY(!child<QPushButton>(d, "btnOK")->isEnabled());
        // Only rows whose high text is rejected check THigh, because for those the stored value is
        // fixed at InvalidTemp.
        if (high.isEmpty() || high == QStringLiteral("255") || high == QStringLiteral("1e400")) {
            QCOMPARE(THigh, InvalidTemp);
        }
    }

    void finishEnablesAtTheThirdCapture_data() {
        QTest::addColumn<QStringList>("order");
        const QStringList points = {"btnTlow", "btnTmid", "btnThigh"};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                if (b == a) {
                    continue;
                }
                // Since 0 + 1 + 2 = 3, c is the one index a and b leave out. For example a = 2, b
                // = 0 gives c = 1 and the row "btnThigh btnTlow btnTmid"; the six rows cover every
                // order.
                const int c = 3 - a - b;
                const QStringList order = {points[a], points[b], points[c]};
                QTest::newRow(qPrintable(order.join(' '))) << order;
            }
        }
    }

    void finishEnablesAtTheThirdCapture() {
        QFETCH(QStringList, order);
        TfrmKali d;
        d.show();
        auto* finish = child<QPushButton>(d, "btnOK");
        for (int i = 0; i < 3; ++i) {
            auto* button = child<QPushButton>(d, qPrintable(order[i]));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!isBold(button));
            // Finish enables on the third capture, i == 2, whatever the order. Buttons later in
            // the order must still be bold.
            QCOMPARE(finish->isEnabled(), i == 2);
            for (int j = i + 1; j < 3; ++j) {
                QVERIFY2(isBold(child<QPushButton>(d, qPrintable(order[j]))), "still pending");
            }
        }
        QVERIFY(LowTaken && MidTaken && HighTaken);
    }

    void capturingOnePointTwiceLeavesFinishDisabled() {
        TfrmKali d;
        d.show();
        // The same point pressed twice counts once, and the second press overwrites the first
        // readings.
        capture(d, "btnTlow", 1, 2, 3, 4);
        capture(d, "btnTlow", 5, 6, 7, 8);
        QVERIFY(!child<QPushButton>(d, "btnOK")->isEnabled());
        QVERIFY(LowTaken && !MidTaken && !HighTaken);
        // The second press re-captured the point, for every channel, ticked or not.
        QCOMPARE(CalPoints[1].RLow, 5.0);
        QCOMPARE(CalPoints[4].RLow, 8.0);
        // The medium point was never captured, so it keeps the value the reset left.
        QCOMPARE(CalPoints[1].RMid, 0.0);
    }

    void capturesCopyTheLiveReadingsOfAllChannels() {
        TfrmKali d;
        d.show();
        captureAll(d);
        const double low[] = {19900, 5330, 30000, 40000};
        const double mid[] = {10000, 10000, 30000, 20000};
        const double high[] = {5330, 19900, 30000, 11000};
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(CalPoints[n].RLow, low[n - 1]);
            QCOMPARE(CalPoints[n].RMid, mid[n - 1]);
            QCOMPARE(CalPoints[n].RHigh, high[n - 1]);
        }
        // Capturing touches neither the coefficients nor the point buttons' states.
        for (int n = 1; n <= 4; ++n) {
            expectOldCoefficients(n);
        }
        for (const char* name : {"btnTlow", "btnTmid", "btnThigh"}) {
            QVERIFY(child<QPushButton>(d, name)->isEnabled());
        }
    }

    // Changing medium to 26 keeps both gaps at least 10 (16 and 14), so the buttons stay usable.
    // Only the medium point loses its capture.
    void aChangedTemperatureMakesItsPointPendingAgain() {
        TfrmKali d;
        d.show();
        captureAll(d);
        auto* finish = child<QPushButton>(d, "btnOK");
        QVERIFY(finish->isEnabled());

        typeInto(child<QLineEdit>(d, "edtTmid"), QStringLiteral("26"));
        QCOMPARE(TMid, 26.0);
        QVERIFY(isBold(child<QPushButton>(d, "btnTmid")));
        QVERIFY(!isBold(child<QPushButton>(d, "btnTlow")));
        QVERIFY(!isBold(child<QPushButton>(d, "btnThigh")));
        QVERIFY(!finish->isEnabled());
        QVERIFY(LowTaken && !MidTaken && HighTaken);

        // Only the medium point needs capturing again.
        capture(d, "btnTmid", 10500, 9500, 30000, 19000);
        QVERIFY(finish->isEnabled());
        QCOMPARE(CalPoints[1].RLow, 19900.0);
        QCOMPARE(CalPoints[1].RMid, 10500.0);
        QCOMPARE(CalPoints[1].RHigh, 5330.0);
    }

    void finishSolvesTheTickedChannelAndWritesAllTwelveKeys() {
        for (int n = 1; n <= 4; ++n) {
            // These fields get non-default values to show that Finish changes nothing but A, B and
            // C.
            Channels[n].Count = 7;
            Channels[n].TMax = 30;
            Channels[n].Active = n % 2 == 0;
            Channels[n].MBM = static_cast<uint8_t>(n + 3);
        }
        TfrmKali d;
        // The lambda acts on the dialog while it runs modally, and execWith returns the dialog's
        // result code.
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx2"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(reportedErrors(*m_boxes).isEmpty());
        expectSolved(2);
        for (int n : {1, 3, 4}) {
            expectOldCoefficients(n);
        }
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(Channels[n].Count, 7);
            QCOMPARE(Channels[n].TMax, 30.0);
            QCOMPARE(Channels[n].Active, n % 2 == 0);
            QCOMPARE(Channels[n].MBM, static_cast<uint8_t>(n + 3));
        }
        // All twelve keys, in the 15-digit float text form.
        for (int n = 1; n <= 4; ++n) {
            const double values[] = {Channels[n].A, Channels[n].B, Channels[n].C};
            const char stems[] = {'a', 'b', 'c'};
            for (int k = 0; k < 3; ++k) {
                const std::string key = std::string(1, stems[k]) + std::to_string(n);
                // The file holds 15 significant digits. So the expected value is the coefficient
                // formatted and parsed back the same way, not the double itself.
                const double expected =
                    ParseFloat(FormatGeneral(values[k], '.'), '.').value; // 15 digits
                QCOMPARE(storedFloat(key.c_str()), expected);
            }
        }
    }

    void finishWithNoBoxTickedShowsTheMessage() {
        // The real box, clicked once it is on the screen: where it comes up counts here.
        m_boxes.reset();
        // The old answerer is destroyed before the new one is made, so the two never exist at
        // once.
        m_boxes =
            std::make_unique<MessageBoxAnswerer>(QMessageBox::Ok, MessageBoxAnswerer::Boxes::Shown);
        TfrmKali d;
        bool openAfter = false, finishEnabledAfter = false;
        const int result = execWith(d, [&] {
            // Away from the middle, so that a box centred on the dialog would show it.
            d.move(0, 0);
            captureAll(d);
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            openAfter = d.isVisible();
            finishEnabledAfter = child<QPushButton>(d, "btnOK")->isEnabled();
            // 77 is a code none of the dialog's buttons return. A result of 77 proves Finish left
            // the dialog open without accepting or rejecting it.
            d.done(77);
        });
        QCOMPARE(result, 77);
        QCOMPARE(m_boxes->seen.size(), std::size_t{1});
        QCOMPARE(m_boxes->seen[0].title, QStringLiteral("Quelmor"));
        QCOMPARE(m_boxes->seen[0].text, QStringLiteral("Please choose at least one sensor!"));
        QCOMPARE(m_boxes->seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Centred on the screen, not on the dialog.
        const QPoint offCentre = m_boxes->seen[0].frame.center() - m_boxes->seen[0].screen.center();
        QVERIFY2(
            offCentre.manhattanLength() < 40,
            qPrintable(
                QStringLiteral("%1, %2 from the centre").arg(offCentre.x()).arg(offCentre.y())));
        QVERIFY(openAfter);
        QVERIFY(finishEnabledAfter);
        for (int n = 1; n <= 4; ++n) {
            expectOldCoefficients(n);
        }
        // Nothing is solved or written when no box is ticked.
        QVERIFY(!m_scratch.hasSettings());
    }

    void aFailedSolveStopsFinishWithNothingWritten() {
        TfrmKali d;
        bool openAfter = false;
        int afterRetry = 0;
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx2"));
            tick(child<QCheckBox>(d, "cbx3")); // equal readings: the sensor is missing
            tick(child<QCheckBox>(d, "cbx4"));
            // Channels are solved in ascending order. Channel 2 succeeds, channel 3's equal
            // readings fail, and channel 4 is never reached. The dialog stays open, Finish stays
            // enabled, and nothing is written.
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            openAfter = d.isVisible();
            QVERIFY(child<QPushButton>(d, "btnOK")->isEnabled());
            QCOMPARE(reportedErrors(*m_boxes),
                     QStringList{QStringLiteral("Invalid floating point operation")});
            expectSolved(2); // solved before the failing channel
            expectOldCoefficients(3);
            expectOldCoefficients(4);
            QVERIFY(!m_scratch.hasSettings());

            // Unticking the failing channel lets Finish go through.
            tick(child<QCheckBox>(d, "cbx3"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            // Read inside the lambda, right after the retry, to show that this second press is the
            // one that accepted the dialog.
            afterRetry = d.result();
        });
        QVERIFY(openAfter);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(afterRetry, int(QDialog::Accepted));
        expectSolved(4);
        expectOldCoefficients(3);
        QVERIFY(m_scratch.hasSettings());
    }

    void aZeroReadingFails() {
        TfrmKali d;
        const int result = execWith(d, [&] {
            // Channels 2 to 4 read 0 at every point. Channel 1 is solved before channel 2 stops
            // Finish with the division error.
            capture(d, "btnTlow", 19900, 0, 0, 0);
            capture(d, "btnTmid", 10000, 0, 0, 0);
            capture(d, "btnThigh", 5330, 0, 0, 0);
            tick(child<QCheckBox>(d, "cbx1"));
            tick(child<QCheckBox>(d, "cbx2")); // never completed a burst
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            QVERIFY(d.isVisible());
            d.done(77);
        });
        QCOMPARE(result, 77);
        QCOMPARE(reportedErrors(*m_boxes),
                 QStringList{QStringLiteral("Floating point division by zero")});
        expectSolved(1);
        expectOldCoefficients(2);
        QVERIFY(!m_scratch.hasSettings());
    }

    void aRefusedWriteLeavesTheDialogOpen() {
        // The coefficients are solved before the write fails. The test expects channel 1 to keep
        // its new values in memory while the dialog stays open with Finish enabled.
        m_scratch.blockWrites();
        TfrmKali d;
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx1"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            QVERIFY(d.isVisible());
            QVERIFY(child<QPushButton>(d, "btnOK")->isEnabled());
            d.done(77);
        });
        QCOMPARE(result, 77);
        QCOMPARE(reportedErrors(*m_boxes),
                 QStringList{QStringLiteral("Unable to write to .\\Quelmor.ini")});
        expectSolved(1); // the channel keeps its new coefficients
    }

    void cancelAfterCapturingChangesNothing() {
        TfrmKali d;
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx1"));
            // Ticking a box before cancelling shows that Cancel ignores a Finish the user could
            // have pressed.
            QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        for (int n = 1; n <= 4; ++n) {
            expectOldCoefficients(n);
        }
        QVERIFY(!m_scratch.hasSettings());
    }

    void enterClosesAsCancel_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("low edit") << "edtTlow";
        QTest::newRow("medium edit") << "edtTmid";
        QTest::newRow("high edit") << "edtThigh";
        QTest::newRow("check box") << "cbx1";
    }

    void enterClosesAsCancel() {
        QFETCH(QString, focus);
        TfrmKali d;
        bool finishEnabled = false;
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx1"));
            // Recorded so that the rejected result shows Return did not press Finish, even though
            // Finish was enabled at that moment.
            finishEnabled = child<QPushButton>(d, "btnOK")->isEnabled();
            auto* w = child<QWidget>(d, qPrintable(focus));
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
        });
        QVERIFY(finishEnabled);
        QCOMPARE(result, int(QDialog::Rejected));
        expectOldCoefficients(1);
        QVERIFY(!m_scratch.hasSettings());
    }

    void escapeIsIgnoredAndACloseRequestCancels() {
        TfrmKali d;
        bool openAfterEscape = false;
        const int result = execWith(d, [&] {
            captureAll(d);
            tick(child<QCheckBox>(d, "cbx1"));
            auto* edit = child<QLineEdit>(d, "edtTmid");
            edit->setFocus();
            // Escape is sent both to the edit and to the dialog itself, and neither closes it.
            // Only the close request afterwards ends it as Rejected.
            QTest::keyClick(edit, Qt::Key_Escape);
            QTest::keyClick(&d, Qt::Key_Escape);
            openAfterEscape = d.isVisible();
            d.close();
        });
        QVERIFY(openAfterEscape);
        QCOMPARE(result, int(QDialog::Rejected));
        expectOldCoefficients(1);
        QVERIFY(!m_scratch.hasSettings());
    }

    void captionsFitTheirControls() {
        // 65535 gives channel 1's raw label its longest text, which is the hardest case for
        // fitting captions.
        Channels[1].Raw = 65535;
        TfrmKali d;
        d.show();
        // An empty list means no caption is clipped by its control.
        QCOMPARE(clippedCaptions(d), QStringList());
        // The given layout where the desktop's font allows it.
        QCOMPARE(child<QPushButton>(d, "btnOK")->geometry(), QRect(68, 260, 147, 25));
        QCOMPARE(child<QLineEdit>(d, "edtTmid")->geometry(), QRect(8, 176, 33, 21));
        QCOMPARE(child<QCheckBox>(d, "cbx4")->geometry(), QRect(124, 20, 17, 17));
    }

    void rawLabelsRefreshEveryTwoSeconds() {
        TfrmKali d;
        d.show();
        auto* timer = d.findChild<WindowTimer*>(QStringLiteral("tmrR"));
        QVERIFY(timer);
        // The interval is 2000 ms and the timer is running once the dialog is shown.
        QCOMPARE(timer->interval(), 2000u);
        QVERIFY(timer->enabled());

        // A burst completes while the dialog is open: the label follows at the next tick.
        QElapsedTimer clock;
        clock.start();
        Channels[3].Raw = 1234.5;
        Channels[1].Raw = 77;
        // After 100 ms the label still shows 0, which shows the refresh waits for a timer tick
        // rather than reacting to the change.
        QTest::qWait(100);
        QCOMPARE(child<QLabel>(d, "lblR3")->text(), QStringLiteral("Raw data: 0"));
        // Within one interval plus slack the label shows 1234.5 rounded to 1235. Channel 1 is
        // refreshed by the same tick, and the elapsed-time check of at most 2500 ms rules out a
        // second, later tick.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(d, "lblR3")->text(),
                                  QStringLiteral("Raw data: 1235"), 3000);
        QCOMPARE(child<QLabel>(d, "lblR1")->text(), QStringLiteral("Raw data: 77"));
        QVERIFY(clock.elapsed() <= 2500);
    }

    void opensWithTheFocusOnTheFirstSensorsBox() {
        // "Finish calibration" leads the tab order but is disabled at opening: the first
        // sensor's box is the first control that takes the focus, so a Space pressed at once
        // ticks it instead of pressing Cancel, the default button.
        TfrmKali d;
        auto* box = child<QCheckBox>(d, "cbx1");
        QWidget* focused = nullptr;
        bool openAfterSpace = false;
        const int result = execWith(d, [&] {
            // The focus only settles after the dialog is shown, so the test waits until some
            // widget holds it.
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            focused = QApplication::focusWidget();
            QTest::keyClick(focused, Qt::Key_Space);
            openAfterSpace = d.isVisible();
            // The close request gives Rejected. Together with the dialog still being open after
            // Space, this shows that Space ticked the box instead of pressing Cancel.
            d.close();
        });
        QCOMPARE(focused, static_cast<QWidget*>(box));
        QVERIFY(openAfterSpace);
        QVERIFY(box->isChecked());
        QCOMPARE(result, int(QDialog::Rejected));
    }
};

int main(int argc, char** argv) {
    // The application object must exist before any widget is built. qExec then runs every private
    // slot, calling init before each.
    QuelmorApplication app(argc, argv);
    KaliFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kali_form_test.moc"
