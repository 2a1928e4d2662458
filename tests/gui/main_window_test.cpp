// The main window: start-up from prepared settings files, the per-channel controls, the menu,
// closing with and without the exit confirmation, the close-time publication and the tray.

#include "core/acquisition/channels.h"
#include "core/forms/manual.h"
#include "core/publication/peer_layout.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "gui/qt/main_form.h"
#include "gui/qt/screen_centring.h"
#include "gui/qt/text_fit.h"
#include "gui/qt/up_down.h"
#include "support/controls.h"
#include "support/dialog_support.h"
#include "support/fakes.h"
#include "support/main_window_options.h"
#include "support/message_boxes.h"
#include "support/modal_windows.h"
#include "support/test_area.h"
#include "support/work_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Demo thermistor coefficients: raw 10000 is 25 degrees Celsius.
const char* const Coefficients = "a1=1.1135E-3\nb1=2.3657E-4\nc1=7.9004E-8\n"
                                 "a2=1.1135E-3\nb2=2.3657E-4\nc2=7.9004E-8\n";

int storedInteger(const char* section, const char* key) {
    SettingsFile file;
    return file.GetInteger(section, key, -1000); // -1000: the key is not there
}

// The window state at a widget's first showing. Window managers on X11 take no minimized state
// from a window that is not mapped yet: it must first be shown normally and then minimized.
class FirstShowState : public QObject {
public:
    std::optional<Qt::WindowStates> states;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !states) {
            states = static_cast<QWidget*>(watched)->windowState();
        }
        return false;
    }
};

} // namespace

namespace {

// Counts the events of one type that reach the object it filters.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int& count) : m_type(type), m_count(count) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_count += event->type() == m_type ? 1 : 0;
        return false;
    }

private:
    QEvent::Type m_type;
    int& m_count;
};

} // namespace

// Stands in for the window that Qt draws the icon into on an XEmbed tray, which the offscreen
// platform does not have: a top-level window of that class that counts the presses reaching it
// and, given the icon, reports a left press as the icon's activation, as Qt's does.
class QSystemTrayIconSys : public QWidget {
    Q_OBJECT
public:
    int presses = 0;
    QSystemTrayIcon* icon = nullptr;

    // What Qt does when the tray goes away and comes back: the icon's native window goes and
    // a new one is made for it.
    void restart() {
        hide();
        destroy();
        show();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        if (icon != nullptr && event->button() == Qt::LeftButton) {
            emit icon->activated(QSystemTrayIcon::Trigger);
        }
    }
};

namespace {

void addModalWindowRows() {
    QTest::addColumn<int>("which");
    for (ModalWindow which :
         {ModalWindow::Calibration, ModalWindow::Coefficients, ModalWindow::MiscOptions,
          ModalWindow::ExitConfirmation, ModalWindow::ErrorReport, ModalWindow::NoSensorBox,
          ModalWindow::ErrorOverDialog}) {
        QTest::addRow("%s", modalWindowName(which)) << int(which);
    }
}

// Every dialog and box of the program that is open (an error report over a dialog: both).
QList<QWidget*> modalWindowsOnScreen() {
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal()) {
            windows.append(window);
        }
    }
    return windows;
}

// The stacking order of a few top-level windows as the program changes it: showing a window and
// raising it both put it on top. The offscreen platform keeps no stacking of its own.
class StackingRecorder : public QObject {
public:
    explicit StackingRecorder(QList<QWidget*> bottomToTop) : m_stack(std::move(bottomToTop)) {
        qApp->installEventFilter(this);
    }
    ~StackingRecorder() override { qApp->removeEventFilter(this); }
    const QList<QWidget*>& bottomToTop() const { return m_stack; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool toTop = event->type() == QEvent::ZOrderChange ||
                           (event->type() == QEvent::Show && !event->spontaneous());
        if (toTop && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            auto* window = static_cast<QWidget*>(watched);
            m_stack.removeAll(window);
            m_stack.append(window);
        }
        return false;
    }

private:
    QList<QWidget*> m_stack;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkDir> m_dir;
    FakeJoystick m_joystick;
    std::vector<QUrl> m_opened;
    bool m_tray = false;

    std::unique_ptr<TfrmMain> makeWindow(const std::string& companion = "none",
                                         const std::string& mbm = "none") {
        TfrmMain::Options options = TestMainOptions(m_joystick);
        options.hooks =
            ProgramHooks("quelmor-test-absent-" + companion, "quelmor-test-absent-" + mbm);
        options.openLink = [this](const QUrl& url) { m_opened.push_back(url); };
        options.trayAvailable = [this] { return m_tray; };
        return std::make_unique<TfrmMain>(std::move(options));
    }
    std::unique_ptr<TfrmMain> makeWindowWithAreas(const TestArea& companion, const TestArea& mbm) {
        TfrmMain::Options options = TestMainOptions(m_joystick, companion, mbm);
        options.trayAvailable = [this] { return m_tray; };
        return std::make_unique<TfrmMain>(std::move(options));
    }
    // A mouse action on the tray icon, as the desktop reports it.
    static void pressTrayIcon(TfrmMain& w, QSystemTrayIcon::ActivationReason reason) {
        auto* tray = w.findChild<QSystemTrayIcon*>();
        QVERIFY(tray);
        emit tray->activated(reason);
    }
    static void clickCheckBox(QCheckBox* box) {
        // The box's centre may miss the tick box: click near the left edge.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    static void checkRow(TfrmMain& w, int n, bool active) {
        QCOMPARE(child<QCheckBox>(w, "cbxActive", n)->isChecked(), active);
        QCOMPARE(Channels[n].Active, active);
        QCOMPARE(child<QLabel>(w, "lblT", n)->isEnabled(), active);
        QCOMPARE(child<QLabel>(w, "lblR", n)->isEnabled(), active);
        QCOMPARE(child<QLabel>(w, "lblMBM", n)->isEnabled(), active);
        QCOMPARE(child<UpDown>(w, "trbMBM", n)->isEnabled(), active);
    }
    // One complete burst of the first joystick, tick by tick.
    void burstOfFirstJoystick(TfrmMain& w, uint32_t x, uint32_t y) {
        m_joystick.device[0] = JoyPosition{x, y};
        for (int i = 0; i < SamplesPerReading; ++i) {
            w.tmrReadVal1().onTimer();
        }
        m_joystick.device[0].reset();
    }

private slots:
    void init() {
        ResetAcquisitionState();
        ResetOptions();
        m_dir = std::make_unique<WorkDir>();
        m_joystick = FakeJoystick{};
        m_opened.clear();
        m_tray = false;
    }
    void cleanup() { m_dir.reset(); }

    // The program hands the window its joysticks; a window without any refuses to be made
    // instead of reading through a null one at its first tick.
    void refusesToBeMadeWithoutJoysticks() {
        TfrmMain::Options options = TestMainOptions(m_joystick);
        options.joystick = nullptr;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TfrmMain{std::move(options)});
    }

    void startsWithDefaultsWithoutASettingsFile() {
        MessageBoxAnswerer boxes;
        auto w = makeWindow();
        QVERIFY(boxes.seen.empty());
        for (int n = 1; n <= ChannelCount; ++n) {
            checkRow(*w, n, false);
            QCOMPARE(child<UpDown>(*w, "trbMBM", n)->position(), n + 3);
            QCOMPARE(child<QLabel>(*w, "lblMBM", n)->text(), QString::number(n + 3));
            QCOMPARE(child<QLabel>(*w, "lblR", n)->text(), QString());
            QCOMPARE(child<QLabel>(*w, "lblT", n)->text(), QString());
            QCOMPARE(Channels[n].Temp, NoValue);
            QCOMPARE(Channels[n].TMin, NoValue);
            QCOMPARE(Channels[n].TMax, NoValue);
        }
        QVERIFY(w->tmrReadTemp().enabled());
        QCOMPARE(w->tmrReadTemp().interval(), 5000u);
        QVERIFY(w->tmrReadVal1().enabled());
        QVERIFY(w->tmrReadVal2().enabled());
        QCOMPARE(w->tmrReadVal1().interval(), 10u);
        const auto* tray = w->findChild<QSystemTrayIcon*>();
        QVERIFY(tray != nullptr);
        QVERIFY(tray->isVisible());
        QCOMPARE(tray->toolTip(), QStringLiteral("Quelmor"));
        QVERIFY(!tray->icon().isNull());
        QVERIFY(!m_dir->hasSettings()); // a start without active channels writes nothing
    }

    void startRewritesTheActiveKeysOfActiveChannels() {
        m_dir->writeSettings("[Options]\nTimeMess=7\n"
                             "[Sensors]\nActive1=0\nActive2=5\nActive4=-1\nMBM2=12\nMBM4=32\n");
        MessageBoxAnswerer boxes;
        auto w = makeWindow();
        QVERIFY(boxes.seen.empty());
        checkRow(*w, 1, false);
        checkRow(*w, 2, true);
        checkRow(*w, 3, false);
        checkRow(*w, 4, true);
        QCOMPARE(storedInteger("Sensors", "Active1"), 0);     // inactive: left alone
        QCOMPARE(storedInteger("Sensors", "Active2"), 1);     // 5 rewritten as 1
        QCOMPARE(storedInteger("Sensors", "Active3"), -1000); // not created
        QCOMPARE(storedInteger("Sensors", "Active4"), 1);     // -1 rewritten as 1
        QCOMPARE(child<QLabel>(*w, "lblMBM", 2)->text(), QStringLiteral("12"));
        QCOMPARE(child<UpDown>(*w, "trbMBM", 2)->position(), 12);
        QCOMPARE(child<UpDown>(*w, "trbMBM", 4)->position(), 32);
        QCOMPARE(w->tmrReadTemp().interval(), 7000u);
        QVERIFY(w->tmrReadTemp().enabled());
        QVERIFY(w->tmrReadTemp().remainingTime() > 0);
    }

    void readoutIntervalZeroLeavesTheReadoutTimerSilent() {
        m_dir->writeSettings("[Options]\nTimeMess=0\n");
        auto w = makeWindow();
        QVERIFY(w->tmrReadTemp().enabled());
        QCOMPARE(w->tmrReadTemp().interval(), 0u);
        QCOMPARE(w->tmrReadTemp().remainingTime(), -1);
        // No readout tick may switch the sampling timers on again.
        w->tmrReadVal1().setEnabled(false);
        w->tmrReadVal2().setEnabled(false);
        QTest::qWait(100);
        QVERIFY(!w->tmrReadVal1().enabled());
        QVERIFY(!w->tmrReadVal2().enabled());
    }

    // A start-up error is told while the window is made: after every step of its creation has
    // run, before the window can be shown, and once; nothing is left for the event loop to tell.
    void aStartUpErrorIsReportedWhileTheWindowIsMade() {
        m_dir->writeSettings("[Sensors]\nActive2=1\nActive4=1\n");
        m_dir->makeReadOnly();
        WithoutDacOverride readOnlyForRootToo;
        MessageSeam::Reset();
        const auto resetSeam = qScopeGuard([] { MessageSeam::Reset(); });
        QStringList reports;
        bool shownAtReport = true;
        bool trayAtReport = false;
        MessageSeam::OnAsked([&](const Message& message) {
            reports << QString::fromStdString(message.text);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* frmMain = qobject_cast<TfrmMain*>(window)) {
                    shownAtReport = frmMain->isVisible();
                    trayAtReport = frmMain->findChild<QSystemTrayIcon*>() != nullptr;
                }
            }
            MessageSeam::AnswerNext(MessageAnswer::Ok);
        });
        const TfrmMain w(TestMainOptions(m_joystick));
        QCOMPARE(reports, QStringList{QStringLiteral("Unable to write to .\\Quelmor.ini")});
        QVERIFY(!shownAtReport);
        QVERIFY(trayAtReport); // the creation's last step
        QTest::qWait(50);
        QCOMPARE(reports.size(), 1);
    }

    void readOnlySettingsFileIsReportedAndStartUpCompletes() {
        m_dir->writeSettings("[Options]\nTimeMess=7\n"
                             "[Sensors]\nActive1=1\nActive3=1\nMBM3=9\n");
        m_dir->makeReadOnly();
        WithoutDacOverride readOnlyForRootToo;
        MessageBoxAnswerer boxes;
        auto w = makeWindow();
        // Both rewrites failed alike; the report says it once.
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Quelmor"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Unable to write to .\\Quelmor.ini"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Every later step of the start-up still ran.
        checkRow(*w, 1, true);
        checkRow(*w, 2, false);
        checkRow(*w, 3, true);
        checkRow(*w, 4, false);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 3)->text(), QStringLiteral("9"));
        QCOMPARE(child<UpDown>(*w, "trbMBM", 3)->position(), 9);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 4)->text(), QStringLiteral("7"));
        QVERIFY(w->tmrReadTemp().enabled());
        QCOMPARE(w->tmrReadTemp().interval(), 7000u);
        QVERIFY(w->findChild<QSystemTrayIcon*>()->isVisible());
        QCOMPARE(m_dir->settingsText(), std::string("[Options]\nTimeMess=7\n"
                                                    "[Sensors]\nActive1=1\nActive3=1\nMBM3=9\n"));
    }

    void overflowInTheSettingsIsReportedAndStartUpCompletes() {
        m_dir->writeSettings("[Options]\nTimeMess=9\n[Sensors]\na1=1E400\nActive2=1\nMBM2=3\n");
        MessageBoxAnswerer boxes;
        auto w = makeWindow();
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Floating point overflow"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        checkRow(*w, 2, true);
        QCOMPARE(storedInteger("Sensors", "Active2"), 1);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 2)->text(), QStringLiteral("3"));
        QCOMPARE(w->tmrReadTemp().interval(), 9000u);
        QVERIFY(w->findChild<QSystemTrayIcon*>()->isVisible());
    }

    void checkBoxSwitchesItsChannelAndSavesAtOnce_data() {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= ChannelCount; ++n) {
            QTest::addRow("channel %d", n) << n;
        }
    }
    void checkBoxSwitchesItsChannelAndSavesAtOnce() {
        QFETCH(int, n);
        auto w = makeWindow();
        w->show();
        const QString key = QStringLiteral("Active%1").arg(n);
        clickCheckBox(child<QCheckBox>(*w, "cbxActive", n));
        for (int m = 1; m <= ChannelCount; ++m) {
            checkRow(*w, m, m == n);
        }
        QCOMPARE(storedInteger("Sensors", qPrintable(key)), 1);
        for (int m = 1; m <= ChannelCount; ++m) {
            if (m != n) {
                QCOMPARE(storedInteger("Sensors", qPrintable(QStringLiteral("Active%1").arg(m))),
                         -1000);
            }
        }
        clickCheckBox(child<QCheckBox>(*w, "cbxActive", n));
        checkRow(*w, n, false);
        QCOMPARE(storedInteger("Sensors", qPrintable(key)), 0);
    }

    void checkBoxWithAReadOnlyFileKeepsTheNewStateAndReports() {
        m_dir->writeSettings("[Sensors]\nActive2=0\n");
        auto w = makeWindow();
        w->show();
        m_dir->makeReadOnly();
        WithoutDacOverride readOnlyForRootToo;
        MessageBoxAnswerer boxes;
        clickCheckBox(child<QCheckBox>(*w, "cbxActive", 2));
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Unable to write to .\\Quelmor.ini"));
        checkRow(*w, 2, true); // the channel and its row keep the new state
        QCOMPARE(storedInteger("Sensors", "Active2"), 0);
    }

    void upDownStepsTheSensorNumberAndSavesAtOnce() {
        m_dir->writeSettings("[Sensors]\nActive3=1\nMBM3=7\n");
        auto w = makeWindow();
        w->show();
        UpDown* upDown = child<UpDown>(*w, "trbMBM", 3);
        QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        QCOMPARE(int(Channels[3].MBM), 8);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 3)->text(), QStringLiteral("8"));
        QCOMPARE(storedInteger("Sensors", "MBM3"), 8);
        QTest::mouseClick(upDown->downButton(), Qt::LeftButton);
        QTest::mouseClick(upDown->downButton(), Qt::LeftButton);
        QCOMPARE(int(Channels[3].MBM), 6);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 3)->text(), QStringLiteral("6"));
        QCOMPARE(storedInteger("Sensors", "MBM3"), 6);
        // Other channels and keys are not touched.
        QCOMPARE(int(Channels[4].MBM), 7);
        QCOMPARE(storedInteger("Sensors", "MBM4"), -1000);
    }

    void upDownAtItsLimitsChangesAndSavesNothing_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addRow("32, raising") << 32 << true;
        QTest::addRow("1, lowering") << 1 << false;
    }
    void upDownAtItsLimitsChangesAndSavesNothing() {
        QFETCH(int, start);
        QFETCH(bool, up);
        m_dir->writeSettings("[Sensors]\nActive1=1\nMBM1=" + std::to_string(start) + "\n");
        auto w = makeWindow();
        w->show();
        {
            SettingsFile file; // a changed file shows whether the press wrote anything
            file.PutInteger("Sensors", "MBM1", 99);
        }
        UpDown* upDown = child<UpDown>(*w, "trbMBM", 1);
        QSignalSpy clicks(upDown, &UpDown::clicked);
        QTest::mouseClick(up ? upDown->upButton() : upDown->downButton(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(int(Channels[1].MBM), start);
        QCOMPARE(upDown->position(), start);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 1)->text(), QString::number(start));
        QCOMPARE(storedInteger("Sensors", "MBM1"), 99);
        // The other arrow still steps.
        QTest::mouseClick(up ? upDown->downButton() : upDown->upButton(), Qt::LeftButton);
        QCOMPARE(int(Channels[1].MBM), up ? start - 1 : start + 1);
        QCOMPARE(storedInteger("Sensors", "MBM1"), up ? start - 1 : start + 1);
    }

    void keyboardReachesTheControlsInColumnOrder() {
        m_dir->writeSettings("[Sensors]\nActive1=1\nActive3=1\nMBM3=32\n");
        auto w = makeWindow();
        w->show();
        QApplication::setActiveWindow(w.get());
        // Tab runs down the switches, then down the enabled up-downs (channel 2 and 4 are off).
        QWidget* box4 = child<QCheckBox>(*w, "cbxActive", 4);
        box4->setFocus();
        QTest::keyClick(box4, Qt::Key_Tab);
        UpDown* first = child<UpDown>(*w, "trbMBM", 1);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
        QTest::keyClick(first, Qt::Key_Tab);
        UpDown* third = child<UpDown>(*w, "trbMBM", 3);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(third));

        // The arrow keys step like the arrow buttons, with the same limits and saves.
        QTest::keyClick(third, Qt::Key_Right);
        QCOMPARE(int(Channels[3].MBM), 32);
        QCOMPARE(storedInteger("Sensors", "MBM3"), 32);
        QTest::keyClick(third, Qt::Key_Left);
        QTest::keyClick(third, Qt::Key_Down);
        QCOMPARE(int(Channels[3].MBM), 30);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 3)->text(), QStringLiteral("30"));
        QCOMPARE(storedInteger("Sensors", "MBM3"), 30);
        QTest::keyClick(third, Qt::Key_Up);
        QCOMPARE(int(Channels[3].MBM), 31);
    }

    void disabledUpDownKeepsItsNumberForLater() {
        m_dir->writeSettings("[Sensors]\nMBM2=11\n");
        auto w = makeWindow();
        w->show();
        UpDown* upDown = child<UpDown>(*w, "trbMBM", 2);
        QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        QCOMPARE(int(Channels[2].MBM), 11);
        QCOMPARE(child<QLabel>(*w, "lblMBM", 2)->text(), QStringLiteral("11"));
        clickCheckBox(child<QCheckBox>(*w, "cbxActive", 2));
        QVERIFY(upDown->isEnabled());
        QCOMPARE(upDown->position(), 11);
        QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        QCOMPARE(int(Channels[2].MBM), 12);
    }

    void layoutOfTheWindow() {
        auto w = makeWindow();
        w->show();
        QCOMPARE(w->windowTitle(), QStringLiteral("Quelmor"));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(w->minimumSize(), w->maximumSize()); // fixed size
        QCOMPARE(w->centralWidget()->size(), QSize(419, 142));
        QCOMPARE(w->centralWidget()->y(), w->menuBar()->height());
        QCOMPARE(w->font().pointSize(), 8);

        struct Box {
            const char* name;
            const char* caption;
            int left, width;
        };
        for (const Box& box :
             {Box{"GroupBox1", "Active", 4, 81}, Box{"GroupBox2", "Raw data", 88, 61},
              Box{"GroupBox3", "Temperatures", 152, 181},
              Box{"GroupBox4", "Sensor no.", 336, 81}}) {
            auto* groupBox = child<QGroupBox>(*w, box.name);
            QCOMPARE(groupBox->title(), QString::fromLatin1(box.caption));
            QCOMPARE(groupBox->geometry(), QRect(box.left, 4, box.width, 133));
        }
        const int tops[] = {24, 52, 80, 108};
        for (int n = 1; n <= ChannelCount; ++n) {
            const int top = tops[n - 1];
            auto* check = child<QCheckBox>(*w, "cbxActive", n);
            QCOMPARE(check->text(), QStringLiteral("Sensor %1").arg(n));
            QCOMPARE(check->parentWidget()->objectName(), QStringLiteral("GroupBox1"));
            QCOMPARE(check->pos(), QPoint(8, top));
            QCOMPARE(check->height(), 17);
            // The given size, and the box stays inside its group.
            QCOMPARE(check->size(), QSize(65, 17));
            QVERIFY(check->geometry().right() < 81 - 1);
            QCOMPARE(child<QLabel>(*w, "lblR", n)->parentWidget()->objectName(),
                     QStringLiteral("GroupBox2"));
            QCOMPARE(child<QLabel>(*w, "lblR", n)->pos(), QPoint(8, top));
            QCOMPARE(child<QLabel>(*w, "lblT", n)->parentWidget()->objectName(),
                     QStringLiteral("GroupBox3"));
            QCOMPARE(child<QLabel>(*w, "lblT", n)->pos(), QPoint(8, top));
            auto* upDown = child<UpDown>(*w, "trbMBM", n);
            QCOMPARE(upDown->parentWidget()->objectName(), QStringLiteral("GroupBox4"));
            QCOMPARE(upDown->geometry(), QRect(8, top, 37, 16));
            QCOMPARE(upDown->minimum(), 1);
            QCOMPARE(upDown->maximum(), 32);
            QCOMPARE(upDown->upButton()->text(), QString());
            QCOMPARE(upDown->upButton()->arrowType(), Qt::RightArrow);
            QCOMPARE(upDown->downButton()->arrowType(), Qt::LeftArrow);
            QCOMPARE(child<QLabel>(*w, "lblMBM", n)->pos(), QPoint(52, top));
        }
        // The switches' captions fit them at the given size.
        QCOMPARE(clippedCaptions(*child<QGroupBox>(*w, "GroupBox1")), QStringList());
        // A temperature text of the room fits its column.
        auto* lblT1 = child<FittedLabel>(*w, "lblT", 1);
        lblT1->setFittedText(QStringLiteral("-21.5 \u00b0C (min:-23.0 max:-19.5)"));
        QVERIFY(lblT1->geometry().right() < 181 - 1);
        QCOMPARE(lblT1->width(), lblT1->sizeHint().width());
    }

    void menuCaptionsAndLinks() {
        auto w = makeWindow();
        struct Item {
            const char* menu;
            const char* menuCaption;
            const char* name;
            QString caption;
        };
        const Item items[] = {
            {"mnuFile", "File", "Beenden1", QStringLiteral("Exit")},
            {"mnuOptionen", "Options", "mnuCalibrate", QStringLiteral("Calibrate...")},
            {"mnuOptionen", "Options", "Koeffizienten1", QStringLiteral("Coefficients...")},
            {"mnuOptionen", "Options", "mnuMisc", QStringLiteral("Misc options...")},
            {"mnuHelp", "Help", "mnuWebsite", QStringLiteral("Website")},
            {"mnuHelp", "Help", "mnuDraventOrg", QString::fromLatin1(HomePageAddress)},
        };
        QCOMPARE(w->menuBar()->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(w->menuBar()->actions().size(), 3);
        for (const Item& item : items) {
            auto* menu = child<QMenu>(*w, item.menu);
            QCOMPARE(menu->title(), QString::fromLatin1(item.menuCaption));
            auto* action = child<QAction>(*w, item.name);
            QVERIFY(menu->actions().contains(action));
            QCOMPARE(action->text(), item.caption);
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(!action->text().contains(u'&'));
            QVERIFY(!menu->title().contains(u'&'));
        }
        // The home page lies on a reserved example domain.
        const QUrl home(QString::fromLatin1(HomePageAddress));
        QVERIFY(home.isValid());
        QVERIFY(home.host().endsWith(QStringLiteral(".example.org")));
        child<QAction>(*w, "mnuDraventOrg")->trigger();
        QCOMPARE(m_opened.size(), std::size_t{1});
        QCOMPARE(m_opened[0], home);
    }

    void websiteOpensTheInstalledManualAsAFile() {
        // A program installed under a folder with a blank in its name.
        const std::filesystem::path prefix = m_dir->path() / "Quelmor prefix";
        const std::filesystem::path docs = prefix / "share" / "doc" / "quelmor";
        std::filesystem::create_directories(docs);
        std::ofstream(docs / "README.html") << "<!DOCTYPE html>";
        TfrmMain::Options options = TestMainOptions(m_joystick);
        options.programFile = (prefix / "bin" / "quelmor").string();
        options.openLink = [this](const QUrl& url) { m_opened.push_back(url); };
        auto w = std::make_unique<TfrmMain>(std::move(options));
        child<QAction>(*w, "mnuWebsite")->trigger();
        QCOMPARE(m_opened.size(), std::size_t{1});
        QVERIFY(m_opened[0].isLocalFile());
        QCOMPARE(m_opened[0].toLocalFile(),
                 QString::fromStdString((prefix / "share/doc/quelmor/README.html").string()));
        QVERIFY(m_opened[0].toString().startsWith(QStringLiteral("file:///")));
    }

    // The demo run in the build tree finds the build's manual; with nothing on the desktop to
    // open it (no xdg-open, no browser), the window says so once, with the manual's place.
    void websiteSaysWhereTheManualIsWhenNothingOpensIt() {
        const std::filesystem::path build = m_dir->path() / "build";
        const std::filesystem::path manual = build / "share/doc/quelmor/README.html";
        std::filesystem::create_directories(manual.parent_path());
        std::ofstream(manual) << "<!DOCTYPE html>";
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qputenv("BROWSER", browser);
        });
        qputenv("PATH", QByteArray::fromStdString(m_dir->path().string()));
        qunsetenv("BROWSER");
        TfrmMain::Options options = TestMainOptions(m_joystick);
        options.openLink = nullptr; // the desktop's own handler
        options.programFile = (build / "tools/demo/quelmor-demo").string();
        auto w = std::make_unique<TfrmMain>(std::move(options));
        MessageBoxAnswerer boxes;
        child<QAction>(*w, "mnuWebsite")->trigger();
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].text, QString::fromStdString(ManualUnopenedText(manual.string())));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    }

    void exitWithoutConfirmationClosesAndPublishesOnce() {
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        m_dir->writeSettings(std::string("[Options]\nShowWarning=0\n[Sensors]\n") + Coefficients +
                             "Active1=1\nMBM1=3\nActive2=1\nMBM2=5\n");
        auto w = makeWindowWithAreas(companion, mbm);
        w->show();
        w->tmrReadVal1().setEnabled(false); // the test takes the samples itself
        w->tmrReadVal2().setEnabled(false);
        burstOfFirstJoystick(*w, 10000, 12000);
        // Raw 10000 is 25 degrees; 12000 is about 20.9 degrees.
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(3)), 25.0);
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(5)), 21.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(3) + MbmField::Current), 25.0);
        QCOMPARE(child<QLabel>(*w, "lblR", 1)->text(), QStringLiteral("10000"));
        QCOMPARE(child<QLabel>(*w, "lblT", 1)->text(),
                 QStringLiteral("25.0 \u00b0C (min:25.0 max:25.0)"));
        companion.setDouble(CompanionSlotOffset(9), 42.0); // the close-time call resets every slot
        const double lowest = Channels[2].TMin;
        const double highest = Channels[2].TMax;

        MessageBoxAnswerer boxes;
        QSignalSpy closed(w.get(), &TfrmMain::closed);
        child<QAction>(*w, "Beenden1")->trigger();
        QVERIFY(boxes.seen.empty());
        QVERIFY(!w->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->tmrReadTemp().enabled());
        for (int n = 1; n <= ChannelCount; ++n) {
            QCOMPARE(Channels[n].Temp, NoValue);
        }
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(companion.doubleAt(CompanionSlotOffset(k)), -255.0);
        }
        // Each active channel's entry: no current temperature, lowest and highest kept.
        QCOMPARE(mbm.bytes()[MbmEntryOffset(3) + MbmField::Type], MbmTemperatureType);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(3) + MbmField::Current), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(3) + MbmField::Lowest), 25.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(3) + MbmField::Highest), 25.0);
        QCOMPARE(mbm.int32At(MbmEntryOffset(3) + MbmField::Count), 1);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(5) + MbmField::Current), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(5) + MbmField::Lowest), 21.0);
        // Statistics stay in memory; only the current temperatures are gone.
        QCOMPARE(Channels[2].TMin, lowest);
        QCOMPARE(Channels[2].TMax, highest);
        QCOMPARE(Channels[2].Count, 1);
    }

    void exitConfirmation_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addRow("OK") << int(QMessageBox::Ok) << true;
        QTest::addRow("Cancel") << int(QMessageBox::Cancel) << false;
        // No such button: the answerer closes the box instead.
        QTest::addRow("box closed") << int(QMessageBox::Close) << false;
    }
    void exitConfirmation() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        m_dir->writeSettings(std::string("[Options]\nShowWarning=1\n[Sensors]\n") + Coefficients +
                             "Active1=1\nMBM1=2\n");
        auto w = makeWindowWithAreas(companion, mbm);
        w->show();
        w->tmrReadVal1().setEnabled(false);
        w->tmrReadVal2().setEnabled(false);
        burstOfFirstJoystick(*w, 10000, 10000);
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), 25.0);

        // The real box, answered on the screen.
        MessageBoxAnswerer boxes(static_cast<QMessageBox::StandardButton>(answer),
                                 MessageBoxAnswerer::Boxes::Shown);
        QSignalSpy closed(w.get(), &TfrmMain::closed);
        child<QAction>(*w, "Beenden1")->trigger();
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Exit Quelmor"));
        QCOMPARE(boxes.seen[0].text,
                 QStringLiteral(
                     "If this program exits, all min and max values will be lost. Really exit?"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.seen[0].buttons,
                 QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel));
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(w->tmrReadTemp().enabled(), !closes);
        QCOMPARE(Channels[1].Temp == NoValue, closes);
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), closes ? -255.0 : 25.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Current), closes ? -255.0 : 25.0);
    }

    void sessionEndClosesWithoutAskingAndKeepsTheSetting() {
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        m_dir->writeSettings(std::string("[Options]\nShowWarning=1\n[Sensors]\n") + Coefficients +
                             "Active2=1\nMBM2=4\n");
        auto w = makeWindowWithAreas(companion, mbm);
        w->show();
        w->tmrReadVal1().setEnabled(false);
        w->tmrReadVal2().setEnabled(false);
        burstOfFirstJoystick(*w, 10000, 10000);
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(4)), 25.0);

        MessageBoxAnswerer boxes(QMessageBox::Cancel);
        QSignalSpy closed(w.get(), &TfrmMain::closed);
        w->SessionEndQuery(); // the session manager's request to save
        QVERIFY(!ShowWarning);
        QCOMPARE(storedInteger("Options", "ShowWarning"), 1);
        QCOMPARE(closed.count(), 0); // a session end may still be cancelled: keep running
        QVERIFY(w->isVisible());

        w->CloseForSessionEnd();
        QVERIFY(boxes.seen.empty());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->isVisible());
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(4)), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(4) + MbmField::Current), -255.0);
        QCOMPARE(storedInteger("Options", "ShowWarning"), 1);
        w->FormClose(); // the end of the event loop runs it again: nothing more happens
        QCOMPARE(closed.count(), 1);
    }

    void sessionEndWhileTheExitConfirmationIsOpen() {
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        m_dir->writeSettings("[Options]\nShowWarning=1\n[Sensors]\nActive1=1\nMBM1=1\n");
        auto w = makeWindowWithAreas(companion, mbm);
        w->show();
        companion.setDouble(CompanionSlotOffset(1), 30.0);
        QSignalSpy closed(w.get(), &TfrmMain::closed);
        // The box is open when the end of the session arrives; the user never answers. The
        // request ends the box as if cancelled.
        bool boxWasOpen = false;
        QTimer::singleShot(50, w.get(), [&] {
            boxWasOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            w->CloseForSessionEnd();
        });
        bool leftOpen = false;
        QTimer::singleShot(3000, w.get(), [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                leftOpen = true;
                box->close();
            }
        });
        child<QAction>(*w, "Beenden1")->trigger();
        QVERIFY(boxWasOpen);
        QVERIFY(!leftOpen);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->isVisible());
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(1)), -255.0);
    }

    void leftPressOnTheTrayIconToggles() {
        m_tray = true;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        pressTrayIcon(*w, QSystemTrayIcon::Trigger);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->isMinimized()); // hidden, not minimized
        pressTrayIcon(*w, QSystemTrayIcon::Trigger);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());
        // (The offscreen platform does not activate a window shown again after hiding; the
        // activation is checked with a modal dialog below.)

        // Everything but a left press does nothing, shown or hidden.
        for (bool shown : {true, false}) {
            w->setVisible(shown);
            for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
                                QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
                pressTrayIcon(*w, reason);
                QCOMPARE(w->isVisible(), shown);
            }
        }
        // A double click reports a press and then the double click: one toggle.
        w->show();
        pressTrayIcon(*w, QSystemTrayIcon::Trigger);
        pressTrayIcon(*w, QSystemTrayIcon::DoubleClick);
        QVERIFY(!w->isVisible());
    }

    void minimizingHidesIntoTheTray() {
        m_tray = true;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        QTRY_VERIFY(!w->isVisible());
        // A left press on the icon brings it back, restored.
        pressTrayIcon(*w, QSystemTrayIcon::Trigger);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());
    }

    void minimizingWithoutATrayKeepsTheMinimizedWindow() {
        m_tray = false;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->setWindowState(w->windowState() | Qt::WindowMinimized);
        QTest::qWait(50);
        QVERIFY(w->isVisible());
        QVERIFY(w->isMinimized());
    }

    void trayIconBringsAnOpenModalDialogToTheFront() {
        m_tray = true;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QDialog dialog; // as the dialogs are: no owner, modal
        bool fronted = false;
        QTimer::singleShot(50, &dialog, [&] {
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(!w->isVisible());
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), &dialog);
            fronted = true;
            dialog.reject();
        });
        dialog.exec();
        QVERIFY(fronted);
    }

    void trayIconWorksWhileAModalWindowIsOpen_data() { addModalWindowRows(); }
    void trayIconWorksWhileAModalWindowIsOpen() {
        QFETCH(int, which);
        m_tray = true;
        m_dir->writeSettings("[Sensors]\nActive1=1\n");
        WithoutDacOverride readOnlyForRootToo; // for the refused writes
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSystemTrayIconSys trayWindow;
        trayWindow.setGeometry(0, 0, 22, 22);
        trayWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trayWindow));

        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& modal) {
            // The icon's window takes presses while the main window stays blocked.
            QTest::mouseClick(trayWindow.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_COMPARE(trayWindow.presses, 1);
            auto* box = child<QCheckBox>(*w, "cbxActive", 3);
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                              box->mapTo(w.get(), QPoint(6, box->height() / 2)));
            QVERIFY(!box->isChecked());

            // A left press hides the main window; the modal window stays as it is.
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(!w->isVisible());
            QVERIFY(modal.isVisible());
            // The next one shows it with the modal window in front, still modal.
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), &modal);
            QCOMPARE(QApplication::activeModalWidget(), &modal);
            QVERIFY(modal.isEnabled());
            checked = true;
        }));
        QVERIFY(checked);
    }

    // The program went into the tray with a dialog or box open, and only then the tray appeared
    // (or came back): its new icon takes presses, and a left press brings the program back with
    // the modal window in front, still modal.
    void aTrayThatComesWhileAModalWindowIsOpenTakesPresses_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("restarts");
        for (ModalWindow which : {ModalWindow::Calibration, ModalWindow::ErrorOverDialog}) {
            QTest::addRow("%s, the tray appears", modalWindowName(which)) << int(which) << false;
            QTest::addRow("%s, the tray restarts", modalWindowName(which)) << int(which) << true;
        }
    }
    void aTrayThatComesWhileAModalWindowIsOpenTakesPresses() {
        QFETCH(int, which);
        QFETCH(bool, restarts);
        m_tray = true;
        m_dir->writeSettings("[Sensors]\nActive1=1\n");
        WithoutDacOverride readOnlyForRootToo;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSystemTrayIconSys trayWindow;
        trayWindow.icon = w->findChild<QSystemTrayIcon*>();
        trayWindow.setGeometry(0, 0, 22, 22);
        if (restarts) {
            trayWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&trayWindow));
        }

        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& modal) {
            modal.setWindowState(modal.windowState() | Qt::WindowMinimized);
            QTRY_VERIFY(!w->isVisible());
            QTest::qWait(50); // the program has settled in the tray when the tray comes
            if (restarts) {
                trayWindow.restart();
            } else {
                trayWindow.show();
            }
            QVERIFY(QTest::qWaitForWindowExposed(&trayWindow));

            QTest::mouseClick(trayWindow.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_COMPARE(trayWindow.presses, 1);
            QVERIFY(w->isVisible());
            QVERIFY(!modal.isMinimized());
            QTRY_COMPARE(QApplication::activeWindow(), &modal);
            QCOMPARE(QApplication::activeModalWidget(), &modal);
            checked = true;
        }));
        QVERIFY(checked);
    }

    void theWholeWindowIsCentred_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QPoint>("clientTopLeft");
        // Openbox's frame: 1 pixel at the sides and below, a 20-pixel title bar.
        QTest::newRow("no frame") << QRect(0, 0, 1280, 1024) << QSize(420, 160) << QMargins()
                                  << QPoint(430, 432);
        QTest::newRow("title bar") << QRect(0, 0, 1280, 1024) << QSize(419, 160)
                                   << QMargins(1, 20, 1, 1) << QPoint(430, 441);
        QTest::newRow("panel above, uneven frame") << QRect(0, 30, 1280, 994) << QSize(291, 285)
                                                   << QMargins(4, 24, 6, 8) << QPoint(493, 392);
        QTest::newRow("second screen") << QRect(1280, 0, 1024, 768) << QSize(248, 138)
                                       << QMargins(1, 20, 1, 1) << QPoint(1280 + 388, 324);
    }
    void theWholeWindowIsCentred() {
        QFETCH(QRect, area);
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QPoint, clientTopLeft);
        QCOMPARE(CentredClientTopLeft(area, client, frame), clientTopLeft);
        // The frame's gaps to the area's edges differ by the odd pixel at most.
        const QRect outer = QRect(clientTopLeft, client).marginsAdded(frame);
        QVERIFY(std::abs((outer.left() - area.left()) - (area.right() - outer.right())) <= 1);
        QVERIFY(std::abs((outer.top() - area.top()) - (area.bottom() - outer.bottom())) <= 1);
    }

    // Started minimized without a tray, the window is shown and then minimized; the window
    // manager confirms the mapping as the normal state only after that. That late confirmation is
    // no restore by the user: the program neither raises nor activates the window, which the
    // window manager would take for a request to bring it back.
    void aMinimizedStartOutlivesTheLateConfirmationOfTheMapping() {
        m_dir->writeSettings("[Options]\nMini=1\n");
        m_tray = false;
        auto w = makeWindow();
        w->ShowAtStart();
        QVERIFY(w->isMinimized());
        int raises = 0;
        EventCounter counter(QEvent::ZOrderChange, raises);
        w->installEventFilter(&counter);
        w->windowHandle()->setWindowState(Qt::WindowNoState);   // the mapping confirmed
        w->windowHandle()->setWindowState(Qt::WindowMinimized); // then the minimize
        QTest::qWait(50);
        QCOMPARE(raises, 0);
        QVERIFY(w->isMinimized());
    }

    // A window minimized at its start (no tray to hide it into) is not moved while it is
    // minimized: xfwm4 takes the move of an iconified window for a request to bring it back, and
    // the program would start normal. It is centred once it is restored.
    void aMinimizedWindowIsCentredOnlyOnceRestored() {
        QWidget window;
        window.resize(300, 200);
        CentreOnScreenWhenShown(window);
        window.show();
        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(window.isMinimized());
        int moves = 0;
        EventCounter counter(QEvent::Move, moves);
        window.installEventFilter(&counter);
        window.resize(340, 220); // as a frame or a font would change it
        QTest::qWait(100);
        QCOMPARE(moves, 0);
        QVERIFY(window.isMinimized());

        window.windowHandle()->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!window.isMinimized());
        QTRY_COMPARE(
            window.geometry().topLeft(),
            CentredClientTopLeft(window.screen()->availableGeometry(), window.size(), QMargins()));
    }

    // Every dialog and box of the program, the first of a run and the next one alike, is centred
    // on the screen at the size it is shown with (offscreen windows have no frame).
    void everyDialogAndBoxIsCentredOnTheScreen_data() { addModalWindowRows(); }
    void everyDialogAndBoxIsCentredOnTheScreen() {
        QFETCH(int, which);
        m_dir->writeSettings("[Sensors]\nActive1=1\n");
        WithoutDacOverride readOnlyForRootToo;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (const char* time : {"first", "second"}) {
            bool checked = false;
            QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& modal) {
                for (QWidget* window : modalWindowsOnScreen()) {
                    const QRect area = window->screen()->availableGeometry();
                    QVERIFY2(window->geometry().topLeft() ==
                                 CentredClientTopLeft(area, window->size(), QMargins()),
                             qPrintable(QStringLiteral("%1 (%2 time) at %3,%4, %5x%6")
                                            .arg(window->objectName(), QLatin1String(time))
                                            .arg(window->x())
                                            .arg(window->y())
                                            .arg(window->width())
                                            .arg(window->height())));
                }
                // Grown after it was shown (a box fits its text): centred at the new size.
                modal.resize(modal.width() + 40, modal.height() + 20);
                QTRY_COMPARE(modal.geometry().topLeft(),
                             CentredClientTopLeft(modal.screen()->availableGeometry(), modal.size(),
                                                  QMargins()));
                checked = true;
            }));
            QVERIFY(checked);
        }
    }

    void trayIconRestoresEveryModalWindowAboveTheMainWindow_data() { addModalWindowRows(); }
    void trayIconRestoresEveryModalWindowAboveTheMainWindow() {
        QFETCH(int, which);
        m_tray = true;
        m_dir->writeSettings("[Sensors]\nActive1=1\n");
        WithoutDacOverride readOnlyForRootToo;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& modal) {
            // A box over a dialog: the dialog below, the box on top.
            QList<QWidget*> opened = modalWindowsOnScreen();
            opened.removeAll(&modal);
            opened.append(&modal);
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(!w->isVisible());

            StackingRecorder stacking(opened);
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QList<QWidget*> expected{w.get()};
            expected.append(opened);
            QCOMPARE(stacking.bottomToTop(), expected);
            QTRY_COMPARE(QApplication::activeWindow(), &modal);
            checked = true;
        }));
        QVERIFY(checked);
    }

    void minimizingAnyWindowMinimizesTheProgram_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("viaMainWindow");
        for (ModalWindow which :
             {ModalWindow::Calibration, ModalWindow::Coefficients, ModalWindow::MiscOptions,
              ModalWindow::ExitConfirmation, ModalWindow::ErrorReport, ModalWindow::NoSensorBox,
              ModalWindow::ErrorOverDialog}) {
            QTest::addRow("%s minimized", modalWindowName(which)) << int(which) << false;
        }
        QTest::addRow("main window minimized under the calibration")
            << int(ModalWindow::Calibration) << true;
        QTest::addRow("main window minimized under an error report over a dialog")
            << int(ModalWindow::ErrorOverDialog) << true;
    }
    void minimizingAnyWindowMinimizesTheProgram() {
        QFETCH(int, which);
        QFETCH(bool, viaMainWindow);
        m_tray = true;
        m_dir->writeSettings("[Sensors]\nActive1=1\n");
        WithoutDacOverride readOnlyForRootToo;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const auto everyModalMinimized = [](bool minimized) {
            const QList<QWidget*> windows = modalWindowsOnScreen();
            return !windows.isEmpty() &&
                   std::all_of(windows.begin(), windows.end(),
                               [minimized](QWidget* m) { return m->isMinimized() == minimized; });
        };

        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& modal) {
            const int nested = int(modalWindowsOnScreen().size());
            QWidget& target = viaMainWindow ? static_cast<QWidget&>(*w) : modal;
            target.setWindowState(target.windowState() | Qt::WindowMinimized);
            QTRY_VERIFY(!w->isVisible());       // the main window goes into the tray...
            QVERIFY(everyModalMinimized(true)); // ...and every open dialog and box with it,
            QCOMPARE(int(modalWindowsOnScreen().size()), nested); // none of them ended
            QCOMPARE(QApplication::activeModalWidget(), &modal);

            // The icon brings back the main window with the modal window in front, still modal.
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QVERIFY(!w->isMinimized());
            QVERIFY(everyModalMinimized(false));
            QTRY_COMPARE(QApplication::activeWindow(), &modal);
            QCOMPARE(QApplication::activeModalWidget(), &modal);

            QTest::qWait(100); // late confirmations from the window system change nothing
            QVERIFY(w->isVisible());
            QVERIFY(everyModalMinimized(false));

            // And again, as the window system reports it: a second minimize works like the
            // first.
            QTest::qWait(600);
            modal.windowHandle()->setWindowState(Qt::WindowMinimized);
            QTRY_VERIFY(!w->isVisible());
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QVERIFY(everyModalMinimized(false));
            checked = true;
        }));
        QVERIFY(checked);
        QVERIFY(w->isVisible());
    }

    // A dialog minimized by its own button: xfwm4 brings it straight back while the main window
    // is shown. The program goes into the tray all the same and stays there, the dialog with it,
    // until the icon brings both back, the dialog in front.
    void aDialogThatTheWindowManagerBringsBackStaysInTheTray_data() {
        QTest::addColumn<int>("which");
        for (ModalWindow which : {ModalWindow::Coefficients, ModalWindow::Calibration}) {
            QTest::addRow("%s", modalWindowName(which)) << int(which);
        }
    }
    void aDialogThatTheWindowManagerBringsBackStaysInTheTray() {
        QFETCH(int, which);
        m_tray = true;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow(which), *m_dir, [&](QWidget& dialog) {
            dialog.windowHandle()->setWindowState(Qt::WindowMinimized); // its button
            dialog.windowHandle()->setWindowState(Qt::WindowNoState);   // the window manager
            QTRY_VERIFY(!w->isVisible());
            QTRY_VERIFY(dialog.isMinimized());
            QTest::qWait(700); // longer than the window system's late confirmations
            QVERIFY(!w->isVisible());
            QVERIFY(dialog.isMinimized());
            QCOMPARE(QApplication::activeModalWidget(), &dialog);

            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
            QVERIFY(!dialog.isMinimized());
            QTRY_COMPARE(QApplication::activeWindow(), &dialog);
            checked = true;
        }));
        QVERIFY(checked);
    }

    void minimizingADialogWithoutATrayKeepsTheProgramReachable() {
        m_tray = false;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        bool checked = false;
        QVERIFY(withModalWindowOpen(*w, ModalWindow::Coefficients, *m_dir, [&](QWidget& dialog) {
            dialog.setWindowState(dialog.windowState() | Qt::WindowMinimized);
            // Nothing could bring back a hidden window: the main window is minimized with it.
            QVERIFY(w->isVisible());
            QVERIFY(w->isMinimized());
            QTest::qWait(600);
            QVERIFY(w->isVisible());
            QVERIFY(w->isMinimized());
            // Restoring the main window (from a taskbar) brings back the dialog in front.
            w->windowHandle()->setWindowState(Qt::WindowNoState);
            QTRY_VERIFY(!dialog.isMinimized());
            QTRY_COMPARE(QApplication::activeWindow(), &dialog);
            checked = true;
        }));
        QVERIFY(checked);
    }

    void noTemperatureIsPublishedAfterTheClose() {
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        m_dir->writeSettings(std::string("[Sensors]\n") + Coefficients + "Active1=1\nMBM1=2\n");
        m_joystick.device[0] = JoyPosition{10000, 10000}; // 25 degrees
        // The sampling timers run from the window's creation: a burst is under way.
        auto w = makeWindowWithAreas(companion, mbm);
        w->show();
        child<QAction>(*w, "Beenden1")->trigger();
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), -255.0);
        QTest::qWait(800); // that burst would have completed within half a second
        QCOMPARE(Channels[1].Temp, NoValue);
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Current), -255.0);
    }

    void minimizedStart_data() {
        QTest::addColumn<bool>("mini");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addRow("normal start") << false << true << true << false;
        QTest::addRow("minimized start with a tray") << true << true << false << false;
        QTest::addRow("minimized start without a tray") << true << false << true << true;
    }
    void minimizedStart() {
        QFETCH(bool, mini);
        QFETCH(bool, tray);
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        m_dir->writeSettings(std::string("[Options]\nMini=") + (mini ? "1" : "0") + "\n");
        m_tray = tray;
        auto w = makeWindow();
        FirstShowState firstShow;
        w->installEventFilter(&firstShow);
        w->ShowAtStart();
        QCOMPARE(w->isVisible(), visible);
        QCOMPARE(w->isMinimized(), minimized);
        if (mini && tray) {
            QVERIFY(!firstShow.states); // never shown, not even for a moment
            // The icon is the way to it; it appears in the middle of the screen.
            pressTrayIcon(*w, QSystemTrayIcon::Trigger);
            QVERIFY(w->isVisible());
        }
        QVERIFY(firstShow.states);
        QVERIFY(!(*firstShow.states & Qt::WindowMinimized));
        if (w->isVisible() && !w->isMinimized()) {
            const QPoint centre = w->screen()->availableGeometry().center();
            QVERIFY((w->frameGeometry().center() - centre).manhattanLength() <= 2);
        }
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
