/*
 * Tests the misc options dialog, which shows the globals TimeMess, Mini and ShowWarning and the
 * readout timer it is given. OK and Apply copy the slider and check boxes back into those globals,
 * retime the timer and write the three keys under Options. Cancel, Escape and a close request take
 * nothing further. Each test sets the globals before it builds the dialog, because the dialog
 * reads them when it is made. Settings, options and the message box recorder are reset before
 * every test, so no test sees another's file or boxes.
 */
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "gui/qt/options_form.h"
#include "gui/qt/window_timer.h"
#include "support/controls.h"
#include "support/dialog_support.h"
#include "support/fakes.h"
#include "support/message_boxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <utility>

namespace {

// The three Options keys as read back from the settings file, so tests check what was written and
// not only the globals.
struct StoredOptions {
    int timeMess;
    int mini;
    int showWarning;
};

// -1 for a key that is missing.
StoredOptions stored() {
    SettingsFile file;
    return {file.GetInteger("Options", "TimeMess", -1), file.GetInteger("Options", "Mini", -1),
            file.GetInteger("Options", "ShowWarning", -1)};
}

// The exact caption text expected under the slider for a given number of seconds.
QString intervalText(int seconds) {
    return QStringLiteral("Readout interval: %1 seconds.").arg(seconds);
}

} // namespace

class OptionenFormTest : public QObject {
    Q_OBJECT

    WorkDir m_scratch;
    // Answers every message box, the error reports included, and records it.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

    // Helpers that find the dialog's controls by object name.
    static QSlider* bar(QDialog& d) { return child<QSlider>(d, "trbTimeMess"); }
    static QPushButton* apply(QDialog& d) { return child<QPushButton>(d, "btnApply"); }
    static QString caption(QDialog& d) { return child<QLabel>(d, "lblTimeMess")->text(); }
    static void tick(QCheckBox* box) {
        // Clicks 3 pixels in from the box's left edge at half its height, so the press lands on
        // the control itself whatever the label's width.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
    }

private slots:
    void init() {
        m_scratch.clearSettings();
        ResetOptions();
        // A new answerer per test, so reportedErrors sees only this test's boxes.
        m_boxes = std::make_unique<MessageBoxAnswerer>();
    }

    // Each row gives the stored TimeMess and flags, then the slider position and caption seconds
    // the dialog should show: 30 shows position 6 and 30 seconds, 5 shows 1 and 5, 60 shows 12 and
    // 60.
    void openingShowsTheOptions_data() {
        QTest::addColumn<int>("timeMess");
        QTest::addColumn<bool>("mini");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("seconds");
        QTest::newRow("30") << 30 << false << false << 6 << 30;
        QTest::newRow("5, minimized") << 5 << true << false << 1 << 5;
        QTest::newRow("60, warning") << 60 << false << true << 12 << 60;
        // Values the dialog never stores, from an edited file.
        QTest::newRow("7") << 7 << true << true << 1 << 7;
        // 12 is between steps: the thumb sits at 2 and the caption reads 10.
        QTest::newRow("12") << 12 << false << false << 2 << 10;
        // Below the first step the thumb stays at 1, but the caption keeps the stored 0 (or 3, or
        // 7).
        QTest::newRow("0") << 0 << false << false << 1 << 0;
        QTest::newRow("3") << 3 << false << false << 1 << 3;
        // Anything above 60 puts the thumb at the last position, 12, with a 60 second caption.
        QTest::newRow("65") << 65 << false << false << 12 << 60;
        QTest::newRow("65535") << 65535 << false << false << 12 << 60;
    }

    void openingShowsTheOptions() {
        QFETCH(int, timeMess);
        QFETCH(bool, mini);
        QFETCH(bool, warning);
        QFETCH(int, position);
        QFETCH(int, seconds);
        // The timer starts at TimeMess seconds in milliseconds, so the check below shows that
        // opening leaves its interval alone.
        TimeMess = static_cast<uint16_t>(timeMess);
        Mini = mini;
        ShowWarning = warning;
        FakeTimer readTemp(static_cast<unsigned>(timeMess) * 1000);
        TfrmOptions d(readTemp);
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("Misc options"));
        QCOMPARE(d.size(), QSize(248, 138));
        QCOMPARE(bar(d)->value(), position);
        QCOMPARE(caption(d), intervalText(seconds));
        QCOMPARE(child<QCheckBox>(d, "cbxMini")->isChecked(), mini);
        QCOMPARE(child<QCheckBox>(d, "cbxShowWarning")->isChecked(), warning);
        // Apply stays disabled until something in the dialog changes.
        QVERIFY(!apply(d)->isEnabled());
        // Opening takes nothing.
        QCOMPARE(TimeMess, static_cast<uint16_t>(timeMess));
        QCOMPARE(readTemp.interval(), static_cast<unsigned>(timeMess) * 1000);
        // No settings file exists afterwards, so showing the dialog wrote nothing.
        QVERIFY(!m_scratch.hasSettings());
        // The caption sizes itself to its text.
        QLabel* label = child<QLabel>(d, "lblTimeMess");
        QVERIFY(label->width() >= label->sizeHint().width());
    }

    // A press among the tick marks below the groove pages towards it, one step, as a press on
    // the groove does.
    void aPressAmongTheTickMarksPages() {
        TimeMess = 30;
        FakeTimer readTemp(30000);
        TfrmOptions d(readTemp);
        d.show();
        QSlider* slider = bar(d);
        QCOMPARE(slider->value(), 6);
        // The style option is filled from the slider by hand so the hit test below uses the
        // slider's real range, position and tick layout.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        option.subControls = QStyle::SC_All;
        // The right press is checked first, moving 6 to 7; the left press then pages back to 6.
        for (const auto& [x, expected] : {std::pair{slider->width() - 6, 7}, std::pair{6, 6}}) {
            const QPoint below(x, slider->height() - 2);
            QCOMPARE(
                slider->style()->hitTestComplexControl(QStyle::CC_Slider, &option, below, slider),
                QStyle::SC_None); // off the groove and the thumb
            QTest::mousePress(slider, Qt::LeftButton, {}, below);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, below);
            QCOMPARE(slider->value(), expected);
        }
        // Back at 30 seconds, yet Apply stays enabled: each movement counts, even one that returns
        // to the opening value.
        QCOMPARE(caption(d), intervalText(30));
        QVERIFY(apply(d)->isEnabled());
    }

    void captionsFitTheirControls() {
        TimeMess = 60;
        FakeTimer readTemp;
        TfrmOptions d(readTemp);
        d.show();
        QCOMPARE(clippedCaptions(d), QStringList());
        QCOMPARE(bar(d)->geometry(), QRect(4, 20, 233, 17));
        QCOMPARE(child<QPushButton>(d, "btnCancel")->geometry(), QRect(96, 112, 75, 25));
    }

    // TimeMess 7 is not a slider step, so OK with nothing touched still changes it: position 1
    // gives 5 seconds, and all three keys are written, ShowWarning as 0.
    void okAlwaysAppliesAndWritesAllThreeKeys() {
        TimeMess = 7;
        Mini = true;
        FakeTimer readTemp(7000);
        TfrmOptions d(readTemp);
        bool applyWasDisabled = false;
        const int result = execWith(d, [&] {
            applyWasDisabled = !apply(d)->isEnabled();
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        });
        QVERIFY(applyWasDisabled);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(TimeMess, uint16_t{5});
        QCOMPARE(readTemp.interval(), 5000u);
        QVERIFY(Mini);
        QVERIFY(!ShowWarning);
        const StoredOptions s = stored();
        QCOMPARE(s.timeMess, 5);
        QCOMPARE(s.mini, 1);
        QCOMPARE(s.showWarning, 0);
    }

    void movingTheThumbAndApplying() {
        TimeMess = 30;
        // A real timer, so remainingTime can show whether Apply restarted the count.
        WindowTimer readTemp(30000, true);
        TfrmOptions d(readTemp);
        d.show();
        bar(d)->setFocus();
        // End moves the thumb to the last position, 12, which is 60 seconds.
        QTest::keyClick(bar(d), Qt::Key_End);
        QCOMPARE(bar(d)->value(), 12);
        QCOMPARE(caption(d), intervalText(60));
        QVERIFY(apply(d)->isEnabled());
        QCOMPARE(TimeMess, uint16_t{30}); // nothing taken before Apply

        QTest::mouseClick(apply(d), Qt::LeftButton);
        QVERIFY(!apply(d)->isEnabled());
        QCOMPARE(TimeMess, uint16_t{60});
        QCOMPARE(readTemp.interval(), 60000u);
        QVERIFY(readTemp.remainingTime() > 59000); // re-armed: a full new interval from now
        QCOMPARE(stored().timeMess, 60);

        // One step left from 60 is 55, so steps are 5 seconds apart.
        QTest::keyClick(bar(d), Qt::Key_Left);
        QCOMPARE(caption(d), intervalText(55));
        QVERIFY(apply(d)->isEnabled());
        QTest::mouseClick(apply(d), Qt::LeftButton);
        QCOMPARE(TimeMess, uint16_t{55});
        QCOMPARE(stored().timeMess, 55);
    }

    void anEqualIntervalLeavesTheReadoutCountAlone() {
        TimeMess = 30;
        WindowTimer readTemp(30000, true);
        // Lets 400 ms of the 30 second count pass before the dialog opens.
        QTest::qWait(400);
        TfrmOptions d(readTemp);
        d.show();
        tick(child<QCheckBox>(d, "cbxShowWarning"));
        QVERIFY(apply(d)->isEnabled());
        QTest::mouseClick(apply(d), Qt::LeftButton);
        QVERIFY(ShowWarning);
        QCOMPARE(readTemp.interval(), 30000u);
        // At most 29700 ms left: the count went on from before, since an unchanged interval is not
        // restarted.
        QVERIFY(readTemp.remainingTime() <= 29700);
        QCOMPARE(stored().showWarning, 1);
    }

    void applyStartsATimerThatNeverTicked() {
        // Started with TimeMess 0: the readout timer is on but has no interval.
        TimeMess = 0;
        WindowTimer readTemp(0, true);
        // An active timer with no interval reports -1 here.
        QCOMPARE(readTemp.remainingTime(), -1);
        TfrmOptions d(readTemp);
        d.show();
        QCOMPARE(caption(d), intervalText(0));
        // OK takes position 1, so the timer gets 5000 ms and starts counting.
        QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        QCOMPARE(TimeMess, uint16_t{5});
        QCOMPARE(readTemp.interval(), 5000u);
        QVERIFY(readTemp.remainingTime() > 4000);
    }

    void everyScrollCountsEvenAtTheEnd() {
        TimeMess = 60;
        FakeTimer readTemp(60000);
        TfrmOptions d(readTemp);
        d.show();
        QVERIFY(!apply(d)->isEnabled());
        bar(d)->setFocus();
        // Right at the last position cannot move the thumb, yet the key press still enables Apply.
        QTest::keyClick(bar(d), Qt::Key_Right);
        QCOMPARE(bar(d)->value(), 12);
        QVERIFY(apply(d)->isEnabled());
        QCOMPARE(caption(d), intervalText(60));
    }

    void checkBoxesEnableApply() {
        FakeTimer readTemp;
        TfrmOptions d(readTemp);
        d.show();
        for (const char* name : {"cbxMini", "cbxShowWarning"}) {
            // Applying first disables Apply again, so each check box alone is shown to enable it.
            QTest::mouseClick(apply(d), Qt::LeftButton);
            QVERIFY(!apply(d)->isEnabled());
            tick(child<QCheckBox>(d, name));
            QVERIFY2(apply(d)->isEnabled(), name);
        }
        QTest::mouseClick(apply(d), Qt::LeftButton);
        QVERIFY(Mini);
        QVERIFY(ShowWarning);
        QCOMPARE(stored().mini, 1);
        QCOMPARE(stored().showWarning, 1);
    }

    void cancellingTakesNothingButKeepsAnEarlierApply_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close request") << 2;
    }

    void cancellingTakesNothingButKeepsAnEarlierApply() {
        QFETCH(int, how);
        TimeMess = 10;
        FakeTimer readTemp(10000);
        TfrmOptions d(readTemp);
        QByteArray fileAfterApply;
        const int result = execWith(d, [&] {
            tick(child<QCheckBox>(d, "cbxMini"));
            QTest::mouseClick(apply(d), Qt::LeftButton);
            // The file as it stands after the Apply, to compare against once the dialog is
            // cancelled.
            fileAfterApply = QByteArray::fromStdString(m_scratch.settingsText());
            tick(child<QCheckBox>(d, "cbxShowWarning"));
            // Position 9, 45 seconds, which the cancel must not take.
            bar(d)->setValue(9);
            if (how == 0) {
                QTest::mouseClick(child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
            } else if (how == 1) {
                QTest::keyClick(bar(d), Qt::Key_Escape);
            } else {
                d.close();
            }
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(Mini);
        QVERIFY(!ShowWarning);
        QCOMPARE(TimeMess, uint16_t{10});
        QCOMPARE(readTemp.interval(), 10000u);
        QVERIFY(!fileAfterApply.isEmpty());
        // Only the Apply before the cancel reached the file; the later tick and slider move did
        // not.
        QCOMPARE(QByteArray::fromStdString(m_scratch.settingsText()), fileAfterApply);
    }

    void aRefusedWriteLeavesTheDialogOpen() {
        // Makes the settings write fail, so OK meets an error.
        m_scratch.blockWrites();
        TimeMess = 30;
        FakeTimer readTemp(30000);
        TfrmOptions d(readTemp);
        bool openAfterOK = false, applyEnabled = true;
        const int result = execWith(d, [&] {
            bar(d)->setValue(3);
            tick(child<QCheckBox>(d, "cbxMini"));
            QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
            openAfterOK = d.isVisible();
            applyEnabled = apply(d)->isEnabled();
            // A distinct result code shows the dialog was still open and closed here, not by OK.
            d.done(77);
        });
        QCOMPARE(result, 77);
        QVERIFY(openAfterOK);
        QVERIFY(!applyEnabled);
        QCOMPARE(reportedErrors(*m_boxes),
                 QStringList{QStringLiteral("Unable to write to .\\Quelmor.ini")});
        // Everything before the write is taken.
        QCOMPARE(TimeMess, uint16_t{15});
        QCOMPARE(readTemp.interval(), 15000u);
        QVERIFY(Mini);
    }

    void enterActsAsOK() {
        FakeTimer readTemp;
        TimeMess = 20;
        TfrmOptions d(readTemp);
        const int result = execWith(d, [&] {
            auto* box = child<QCheckBox>(d, "cbxShowWarning");
            tick(box);
            box->setFocus();
            // Return on a focused check box closes the dialog as OK would, with the tick taken and
            // written.
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(ShowWarning);
        QCOMPARE(stored().timeMess, 20);
        QCOMPARE(stored().showWarning, 1);
    }

    void opensWithTheFocusOnOK() {
        FakeTimer readTemp;
        TfrmOptions d(readTemp);
        QWidget* focused = nullptr;
        const int result = execWith(d, [&] {
            // Waits until a widget holds focus, since focus settles only after the dialog's event
            // loop starts.
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            focused = QApplication::focusWidget();
            d.close();
        });
        QCOMPARE(focused, static_cast<QWidget*>(child<QPushButton>(d, "btnOK")));
        QCOMPARE(result, int(QDialog::Rejected));
    }
};

int main(int argc, char** argv) {
    // The application object must exist before the test object builds any widget.
    QuelmorApplication app(argc, argv);
    OptionenFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "options_form_test.moc"
