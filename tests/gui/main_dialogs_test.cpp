// The main window's three dialog commands: each makes a fresh dialog with no owner, runs it
// modally while sampling and publication go on, and releases it when it closes.

#include "core/acquisition/channels.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "gui/qt/coef_form.h"
#include "gui/qt/kali_form.h"
#include "gui/qt/main_form.h"
#include "gui/qt/options_form.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "support/main_window_options.h"
#include "support/message_boxes.h"
#include "support/work_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

class MainDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkDir> m_dir;
    FakeJoystick m_joystick;

    std::unique_ptr<TfrmMain> makeWindow() {
        return std::make_unique<TfrmMain>(TestMainOptions(m_joystick));
    }

    // Runs the menu command; `act` runs inside the dialog's modal loop. Checks that the command
    // showed a dialog of the expected class with no owner, modally, and released it.
    template <class Dialog>
    void runCommand(TfrmMain& w, const char* item, const std::function<void(Dialog&)>& act) {
        QPointer<Dialog> dialog;
        bool ownerless = false, modal = false;
        QTimer::singleShot(0, this, [&] {
            dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            ownerless = dialog->parent() == nullptr;
            modal = dialog->isModal();
            act(*dialog);
            if (dialog && dialog->isVisible()) {
                dialog->done(-1); // a failed check inside act left it open
            }
        });
        child<QAction>(w, item)->trigger();
        QVERIFY2(dialog, "no dialog of the expected class was shown");
        QVERIFY(ownerless);
        QVERIFY(modal);
        QVERIFY(dialog->result() != -1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(dialog.isNull(), "the dialog was not released");
    }

    // Waits until the next complete burst of the first joystick has averaged to x.
    static bool rawReaches(double x) {
        return QTest::qWaitFor([x] { return Channels[1].Raw == x; }, 4000);
    }

private slots:
    void init() {
        ResetAcquisitionState();
        ResetOptions();
        m_dir = std::make_unique<WorkDir>();
        // A reading every second, so the test sees bursts complete while a dialog is open.
        m_dir->writeSettings("[Options]\nTimeMess=1\n[Sensors]\nActive1=1\n");
        m_joystick = FakeJoystick{};
    }
    void cleanup() { m_dir.reset(); }

    void calibratingWhileSamplingGoesOn() {
        m_joystick.device[0] = JoyPosition{19900, 10000};
        auto w = makeWindow();
        bool rawLabelLive = false;
        int readsWhileOpen = 0;
        runCommand<TfrmKali>(*w, "mnuCalibrate", [&](TfrmKali& d) {
            const int readsAtOpen = m_joystick.reads;
            // The thermistor at the low, medium and high point, each captured live.
            const struct {
                uint32_t x;
                const char* button;
            } points[] = {{19900, "btnTlow"}, {10000, "btnTmid"}, {5330, "btnThigh"}};
            for (const auto& p : points) {
                m_joystick.device[0] = JoyPosition{p.x, 10000};
                if (!rawReaches(p.x)) {
                    return;
                }
                QTest::mouseClick(child<QPushButton>(d, p.button), Qt::LeftButton);
            }
            rawLabelLive = QTest::qWaitFor(
                [&] { return child<QLabel>(d, "lblR1")->text() == "Raw data: 5330"; }, 3000);
            readsWhileOpen = m_joystick.reads - readsAtOpen;
            auto* box = child<QCheckBox>(d, "cbx1");
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QVERIFY(rawLabelLive);
        QVERIFY2(readsWhileOpen >= 3 * SamplesPerReading, "sampling stopped under the dialog");
        // The new coefficients are in use from the next burst: 5330 reads as 40 degrees.
        QVERIFY(QTest::qWaitFor([] { return std::fabs(Channels[1].Temp - 40) < 1e-6; }, 4000));
        SettingsFile file;
        // Saved in the 15-digit text form.
        QVERIFY(Channels[1].A != 0);
        QVERIFY(std::fabs(file.GetFloat("Sensors", "a1", 0) / Channels[1].A - 1) < 1e-14);
    }

    void coefficientsWhileSamplingGoesOn() {
        m_joystick.device[0] = JoyPosition{10000, 10000};
        auto w = makeWindow();
        int readsWhileOpen = 0;
        runCommand<TfrmCoef>(*w, "Koeffizienten1", [&](TfrmCoef& d) {
            const int readsAtOpen = m_joystick.reads;
            QTest::qWait(1600);
            readsWhileOpen = m_joystick.reads - readsAtOpen;
            child<QLineEdit>(d, "edtA1")->setText(QStringLiteral("1.1135E-3"));
            child<QLineEdit>(d, "edtB1")->setText(QStringLiteral("2.3657E-4"));
            child<QLineEdit>(d, "edtC1")->setText(QStringLiteral("7.9004E-8"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QVERIFY2(readsWhileOpen >= SamplesPerReading, "sampling stopped under the dialog");
        QCOMPARE(Channels[1].A, 1.1135e-3);
        // Raw 10000 is about 25 degrees with these coefficients, from the next burst on.
        QVERIFY(QTest::qWaitFor([] { return std::fabs(Channels[1].Temp - 25) < 0.1; }, 4000));
    }

    void optionsReachTheReadoutTimer() {
        auto w = makeWindow();
        QCOMPARE(w->tmrReadTemp().interval(), 1000u);
        runCommand<TfrmOptions>(*w, "mnuMisc", [&](TfrmOptions& d) {
            auto* bar = child<QSlider>(d, "trbTimeMess");
            bar->setFocus();
            QTest::keyClick(bar, Qt::Key_End);
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QCOMPARE(TimeMess, uint16_t{60});
        QCOMPARE(w->tmrReadTemp().interval(), 60000u);
        QVERIFY(w->tmrReadTemp().enabled());
    }

    void anErrorInsideADialogIsReportedAndTheDialogStaysOpen() {
        auto w = makeWindow();
        // Where the settings file should be there is a directory: every write is refused.
        QFile::remove(QStringLiteral("Quelmor.ini"));
        QVERIFY(QDir().mkdir(QStringLiteral("Quelmor.ini")));
        MessageBoxAnswerer boxes;
        bool openAfterError = false;
        runCommand<TfrmOptions>(*w, "mnuMisc", [&](TfrmOptions& d) {
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            openAfterError = d.isVisible();
            QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
        QVERIFY(openAfterError);
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Quelmor"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Unable to write to .\\Quelmor.ini"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QDir().rmdir(QStringLiteral("Quelmor.ini"));
    }

    void eachCommandMakesAFreshDialog() {
        auto w = makeWindow();
        runCommand<TfrmKali>(*w, "mnuCalibrate", [&](TfrmKali& d) {
            child<QLineEdit>(d, "edtTlow")->setText(QStringLiteral("12"));
            QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
        runCommand<TfrmKali>(*w, "mnuCalibrate", [&](TfrmKali& d) {
            QCOMPARE(child<QLineEdit>(d, "edtTlow")->text(), QStringLiteral("10"));
            QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    MainDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_dialogs_test.moc"
