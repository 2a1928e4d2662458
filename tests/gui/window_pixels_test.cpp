// The four windows drawn offscreen in fixed states and compared pixel for pixel with the
// committed pictures in gui/reference/. A mismatch leaves the picture drawn now in the build
// directory (pixel-mismatch/) for a look beside the reference.
//
// QUELMOR_WRITE_REFERENCES=1 in the environment writes the pictures drawn now as the new
// references instead (for a deliberate change of a window's look).

#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/main_form.h"
#include "gui/qt/options_form.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "support/main_window_options.h"
#include "support/work_dir.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Demo thermistor coefficients: raw 10000 is 25 degrees Celsius.
const char* const DemoCoefficients = "a1=1.1135E-3\nb1=2.3657E-4\nc1=7.9004E-8\n"
                                     "a2=1.1135E-3\nb2=2.3657E-4\nc2=7.9004E-8\n"
                                     "a3=1.1135E-3\nb3=2.3657E-4\nc3=7.9004E-8\n"
                                     "a4=1.1135E-3\nb4=2.3657E-4\nc4=7.9004E-8\n";

// Only the exact value 1 turns writing on, because qEnvironmentVariableIntValue gives 0 when the
// variable is unset or not a number; "yes" or "true" therefore compares as usual.
bool writingReferences() {
    return qEnvironmentVariableIntValue("QUELMOR_WRITE_REFERENCES") == 1;
}

// Empty when the window looks as its reference, else what differs.
QString compareWithReference(QWidget& window, const QString& name) {
    // Pending layout and paint events are handled first, so the grab shows the window as it
    // settles and not half laid out.
    QApplication::processEvents();
    // Both pictures are converted to ARGB32 so that pixel() compares like with like, whatever
    // format the PNG was saved in.
    const QImage actual = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString file = name + QStringLiteral(".png");
    const QDir references(QStringLiteral(QUELMOR_REFERENCE_DIR));
    // In writing mode nothing is compared: a saved picture returns an empty difference, so every
    // test passes and writes its own reference.
    if (writingReferences()) {
        references.mkpath(QStringLiteral("."));
        return actual.save(references.filePath(file)) ? QString()
                                                      : QStringLiteral("cannot write ") + file;
    }
    // A missing or unreadable file gives a null QImage, and converting a null image stays null,
    // which leads to the "no reference" branch.
    const QImage expected =
        QImage(references.filePath(file)).convertToFormat(QImage::Format_ARGB32);
    QString difference;
    if (expected.isNull()) {
        difference = QStringLiteral("no reference ") + references.filePath(file);
    } else if (expected.size() != actual.size()) {
        difference = QStringLiteral("%1: size %2x%3, reference %4x%5")
                         .arg(name)
                         .arg(actual.width())
                         .arg(actual.height())
                         .arg(expected.width())
                         .arg(expected.height());
    } else {
        // Every differing pixel is counted, but only the first in row order is kept; with
        // differences at (5,2) and (3,4) the message names 5,2, since y is the outer loop.
        int differing = 0;
        QPoint first;
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                if (actual.pixel(x, y) != expected.pixel(x, y)) {
                    // The post-increment makes the test true only for the first differing pixel,
                    // so later ones leave first unchanged.
                    if (differing++ == 0) {
                        first = QPoint(x, y);
                    }
                }
            }
        }
        if (differing > 0) {
            difference = QStringLiteral("%1: %2 pixels differ, the first at %3,%4")
                             .arg(name)
                             .arg(differing)
                             .arg(first.x())
                             .arg(first.y());
        }
    }
    // Any difference, including a missing reference, saves the picture drawn now under the same
    // file name, replacing one from an earlier run; a failed save is not reported.
    if (!difference.isEmpty()) {
        const QDir mismatches(QStringLiteral(QUELMOR_MISMATCH_DIR));
        mismatches.mkpath(QStringLiteral("."));
        actual.save(mismatches.filePath(file));
    }
    return difference;
}

} // namespace

class WindowPixelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkDir> m_dir;
    // The same fake is handed to each main window through TestMainOptions and has its axes set by
    // burst, so init replaces it before every test.
    FakeJoystick m_joystick;

    std::unique_ptr<TfrmMain> makeMainWindow() {
        return std::make_unique<TfrmMain>(TestMainOptions(m_joystick, "pixels"));
    }

    // One complete burst of both joysticks with fixed axes, taken tick by tick.
    void burst(TfrmMain& w) {
        // The axes are set before any tick; with the demo coefficients raw 10000 reads as 25
        // degrees.
        m_joystick.device[0] = JoyPosition{10000, 12000};
        m_joystick.device[1] = JoyPosition{8000, 21873};
        // Both timers are stopped so that only the calls below take samples, exactly
        // SamplesPerReading for each joystick, and the first joystick's burst ends before the
        // second's begins.
        w.tmrReadVal1().setEnabled(false);
        w.tmrReadVal2().setEnabled(false);
        for (int i = 0; i < SamplesPerReading; ++i) {
            w.tmrReadVal1().onTimer();
        }
        for (int i = 0; i < SamplesPerReading; ++i) {
            w.tmrReadVal2().onTimer();
        }
    }

    // On a mismatch QVERIFY2 records the failure with the difference text and returns from this
    // helper; each test calls it last.
    static void expectLooksAsBefore(QWidget& window, const char* name) {
        const QString difference = compareWithReference(window, QString::fromLatin1(name));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

private slots:
    void initTestCase() {
        // A text cursor that blinks would make a focused edit differ from grab to grab.
        QApplication::setCursorFlashTime(0);
    }

    // Global acquisition, calibration and option state is reset before each test, and the point
    // separator is set so the number texts match the references.
    void init() {
        ResetAcquisitionState();
        ResetCalibrationState();
        ResetOptions();
        DecimalSeparator = '.';
        m_dir = std::make_unique<WorkDir>();
        // A fresh fake ensures that axes set by an earlier burst do not carry into the next
        // picture.
        m_joystick = FakeJoystick{};
    }
    void cleanup() { m_dir.reset(); }

    void mainWindowWithoutSettings() {
        auto w = makeMainWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        expectLooksAsBefore(*w, "main_empty");
    }

    void mainWindowWithAllChannelsReading() {
        // The settings file is written before the window is made, so the window is built over it.
        m_dir->writeSettings(std::string("[Sensors]\n") + DemoCoefficients +
                             "Active1=1\nMBM1=3\nActive2=1\nMBM2=5\n"
                             "Active3=1\nMBM3=17\nActive4=1\nMBM4=32\n");
        auto w = makeMainWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        burst(*w);
        // The readings reached the labels (raw 10000 is 25 degrees).
        QCOMPARE(child<QLabel>(*w, "lblR1")->text(), QStringLiteral("10000"));
        QCOMPARE(child<QLabel>(*w, "lblT1")->text(),
                 QStringLiteral("25.0 \u00b0C (min:25.0 max:25.0)"));
        expectLooksAsBefore(*w, "main_readings");
    }

    void mainWindowWithSomeChannelsOff() {
        m_dir->writeSettings(std::string("[Sensors]\n") + DemoCoefficients +
                             "Active1=0\nActive2=1\nMBM2=12\nActive3=0\nActive4=1\nMBM4=1\n");
        auto w = makeMainWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        burst(*w);
        expectLooksAsBefore(*w, "main_mixed");
    }

    void calibrationWithReadingsAndTickedBoxes() {
        // Channel 3 keeps its reset value, so the picture shows a channel without a reading beside
        // those with readings.
        Channels[1].Raw = 21872.5;
        Channels[2].Raw = 10000.49;
        Channels[4].Raw = 65535;
        TfrmKali d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        child<QCheckBox>(d, "cbx2")->setChecked(true);
        child<QCheckBox>(d, "cbx4")->setChecked(true);
        expectLooksAsBefore(d, "kali_values");
    }

    void calibrationWithAnInvalidTemperature() {
        Channels[1].Raw = 12345;
        TfrmKali d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The text is set directly, without typing or focus, so no cursor or selection shows in
        // the picture.
        child<QLineEdit>(d, "edtTmid")->setText(QStringLiteral("abc"));
        // Every point button is off now: the medium temperature is no number.
        QVERIFY(!child<QPushButton>(d, "btnTlow")->isEnabled());
        QVERIFY(!child<QPushButton>(d, "btnThigh")->isEnabled());
        expectLooksAsBefore(d, "kali_error");
    }

    void coefficientsWithValues() {
        Channels[1].A = 1.1135E-3;
        Channels[1].B = 2.3657E-4;
        Channels[1].C = 7.9004E-8;
        Channels[2].A = -0.5;
        // A very large B and a zero C put a wide text and the shortest one into the same dialog.
        Channels[2].B = 123456789012345.0;
        Channels[2].C = 0;
        Channels[3].A = 1.4051E-3;
        Channels[3].B = 2.369E-4;
        Channels[3].C = 1.019E-7;
        TfrmCoef d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        expectLooksAsBefore(d, "coef_values");
    }

    void coefficientsEdited() {
        TfrmCoef d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Although "x1" is not a number, the edit counts as a change and turns Apply on before the
        // picture is taken.
        child<QLineEdit>(d, "edtB3")->setText(QStringLiteral("x1"));
        QVERIFY(child<QPushButton>(d, "btnApply")->isEnabled());
        expectLooksAsBefore(d, "coef_edited");
    }

    void optionsWithValues() {
        // The option globals and the timer interval are set before the dialog is made, so it opens
        // showing these values.
        TimeMess = 30;
        Mini = true;
        ShowWarning = false;
        FakeTimer readTemp(30000);
        TfrmOptions d(readTemp);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        expectLooksAsBefore(d, "options_values");
    }

    void optionsChanged() {
        TimeMess = 5;
        FakeTimer readTemp(5000);
        TfrmOptions d(readTemp);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        child<QCheckBox>(d, "cbxShowWarning")->setChecked(true);
        QVERIFY(child<QPushButton>(d, "btnApply")->isEnabled());
        expectLooksAsBefore(d, "options_changed");
    }
};

// The application object exists before any widget; qExec runs initTestCase once, then each slot
// between init and cleanup.
int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    WindowPixelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_pixels_test.moc"
