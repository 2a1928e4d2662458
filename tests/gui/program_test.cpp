// The whole program in this process: it runs its event loop until a termination signal or the
// end of the session ends it, and then the peers' areas show no temperatures.

#include "app/program.h"
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "gui/qt/application.h"
#include "support/fakes.h"
#include "support/main_window_options.h"
#include "support/message_boxes.h"
#include "support/modal_windows.h"
#include "support/test_area.h"
#include "support/work_dir.h"

#include <QTest>
#include <QTimer>

#include <QLineEdit>
#include <QPointer>
#include <QSlider>

#include <csignal>
#include <functional>
#include <vector>

namespace {

TfrmMain* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frmMain = qobject_cast<TfrmMain*>(w)) {
            return frmMain;
        }
    }
    return nullptr;
}

// The start-up report of an overflowing coefficient, with a second report waiting behind it
// (the settings cannot be rewritten either).
constexpr int StartUpReport = -1;

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ResetAcquisitionState();
        ResetOptions();
    }

    void endsClearingThePublishedTemperatures_data() {
        QTest::addColumn<int>("signal"); // 0: the session manager ends the session
        QTest::addColumn<bool>("mini");
        QTest::addRow("SIGTERM") << SIGTERM << false;
        QTest::addRow("SIGINT") << SIGINT << false;
        QTest::addRow("SIGHUP, hidden in the tray") << SIGHUP << true;
        QTest::addRow("end of the session") << 0 << false;
    }
    void endsClearingThePublishedTemperatures() {
        QFETCH(int, signal);
        QFETCH(bool, mini);
        WorkDir dir;
        dir.writeSettings(std::string("[Options]\nShowWarning=1\nMini=") + (mini ? "1" : "0") +
                          "\n[Sensors]\na1=1.1135E-3\nb1=2.3657E-4\nc1=7.9004E-8\n"
                          "Active1=1\nMBM1=2\n");
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        FakeJoystick joystick;
        joystick.device[0] = JoyPosition{10000, 10000}; // 25 degrees
        TfrmMain::Options options = TestMainOptions(joystick, companion, mbm);
        options.trayAvailable = [] { return true; };

        MessageBoxAnswerer boxes(QMessageBox::Cancel); // an exit confirmation would keep it
        bool published = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Once the first burst is published, the host asks the program to end.
            if (published || companion.doubleAt(CompanionSlotOffset(2)) != 25.0) {
                return;
            }
            published = true;
            TfrmMain* frmMain = mainWindow();
            QVERIFY(frmMain);
            QCOMPARE(frmMain->isVisible(), !mini);
            if (signal != 0) {
                std::raise(signal);
            } else {
                // What the session manager does: ask to save, then tell the program to quit.
                frmMain->SessionEndQuery();
                QCoreApplication::quit();
            }
        });
        watch.start(20);
        QTimer::singleShot(10000, &watch, [] { QCoreApplication::exit(3); }); // never ended: fail

        QuelmorApplication& app = *static_cast<QuelmorApplication*>(qApp);
        const int code = RunQuelmor(app, std::move(options));
        watch.stop();

        QVERIFY(published);
        QCOMPARE(code, 0);
        QVERIFY(boxes.seen.empty()); // nobody was asked
        QVERIFY(!mainWindow());      // the window is gone
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(companion.doubleAt(CompanionSlotOffset(k)), -255.0);
        }
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Current), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Lowest), 25.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Highest), 25.0);
        SettingsFile file;
        QVERIFY(file.GetBoolean("Options", "ShowWarning", false)); // still asks next time
    }

    void aSignalWhileAStartUpErrorIsShownEndsTheProgramAfterIt() {
        WorkDir dir;
        dir.writeSettings("[Options]\nShowWarning=1\n[Sensors]\nActive1=1\nMBM1=2\n");
        dir.makeReadOnly(); // the rewrite of "Active1" fails: the error is reported at start
        WithoutDacOverride readOnlyForRootToo;
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        FakeJoystick joystick;
        TfrmMain::Options options = TestMainOptions(joystick, companion, mbm);
        options.trayAvailable = [] { return true; };

        // The host asks the program to end while the error report waits for its OK; the
        // report's own event loop runs meanwhile. The user answers only afterwards. The report
        // comes while the window is made, before the window is shown.
        int reports = 0;
        bool shownAtReport = true;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("ErrorReport") || reports > 0) {
                return;
            }
            ++reports;
            shownAtReport = !mainWindow() || mainWindow()->isVisible();
            std::raise(SIGTERM);
            QTimer::singleShot(200, box, [box] { box->button(QMessageBox::Ok)->click(); });
        });
        poll.start(5);
        QTimer::singleShot(5000, &poll, [] { QCoreApplication::exit(3); }); // never ended: fail

        const int code = RunQuelmor(*static_cast<QuelmorApplication*>(qApp), std::move(options));
        poll.stop();

        QCOMPARE(reports, 1);
        QVERIFY(!shownAtReport);
        QCOMPARE(code, 0);
        QVERIFY(!mainWindow());
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), -255.0);
    }

    void aRequestWhileAModalWindowIsOpenEndsItAndTheProgram_data() {
        QTest::addColumn<int>("which");  // a ModalWindow, or StartUpReport
        QTest::addColumn<int>("signal"); // 0: the session manager ends the session
        const int all[] = {StartUpReport,
                           int(ModalWindow::Calibration),
                           int(ModalWindow::Coefficients),
                           int(ModalWindow::MiscOptions),
                           int(ModalWindow::ExitConfirmation),
                           int(ModalWindow::ErrorReport),
                           int(ModalWindow::NoSensorBox),
                           int(ModalWindow::ErrorOverDialog)};
        for (int which : all) {
            const char* name =
                which == StartUpReport ? "start-up report" : modalWindowName(ModalWindow(which));
            QTest::addRow("%s, SIGTERM", name) << which << SIGTERM;
            QTest::addRow("%s, end of the session", name) << which << 0;
        }
        QTest::addRow("calibration, SIGINT") << int(ModalWindow::Calibration) << SIGINT;
        QTest::addRow("error report over a dialog, SIGHUP")
            << int(ModalWindow::ErrorOverDialog) << SIGHUP;
    }
    void aRequestWhileAModalWindowIsOpenEndsItAndTheProgram() {
        QFETCH(int, which);
        QFETCH(int, signal);
        WorkDir dir;
        const std::string settings =
            std::string("[Options]\nShowWarning=0\n[Sensors]\n") +
            "a1=1.1135E-3\nb1=2.3657E-4\nc1=7.9004E-8\nActive1=1\nMBM1=2\n" +
            (which == StartUpReport ? "a2=1E400\n" : "");
        dir.writeSettings(settings);
        WithoutDacOverride readOnlyForRootToo; // for the refused writes
        if (which == StartUpReport) {
            dir.makeReadOnly();
        }
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        FakeJoystick joystick;
        joystick.device[0] = JoyPosition{10000, 10000}; // 25 degrees
        TfrmMain::Options options = TestMainOptions(joystick, companion, mbm);
        options.trayAvailable = [] { return true; };

        // Nobody ever answers a box or closes a dialog. The user opens the modal window once
        // the first burst is published; the host asks the program to end while it is open.
        std::vector<std::function<void()>> steps;
        bool stepsMade = false;
        std::size_t next = 0;
        bool requested = false;
        QList<QPointer<QWidget>> openAtRequest;
        QStringList openedAfter; // modal windows that came up after the request
        const auto published = [&] { return companion.doubleAt(CompanionSlotOffset(2)) == 25.0; };
        const auto isTarget = [&](QWidget* modal) {
            return which == StartUpReport ? isMessageBoxWith(modal, "Floating point overflow")
                                          : isModalWindow(modal, ModalWindow(which));
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfrmMain* frmMain = mainWindow();
            QWidget* modal = openModal();
            if (requested) {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (window->isVisible() && window->isModal() &&
                        !openAtRequest.contains(window)) {
                        openedAfter << window->objectName();
                        openAtRequest << window;
                    }
                }
                return;
            }
            if (!frmMain || !published()) {
                return;
            }
            if (which != StartUpReport && !stepsMade) {
                if (modal || !frmMain->isVisible()) {
                    return;
                }
                steps = stepsToOpen(*frmMain, ModalWindow(which), dir);
                stepsMade = true;
            }
            if (next < steps.size()) {
                if (next == 0 || modal) {
                    QTimer::singleShot(0, steps[next++]);
                }
                return;
            }
            if (!isTarget(modal)) {
                return;
            }
            // Changes that only OK or Apply would take.
            if (which == int(ModalWindow::Coefficients)) {
                child<QLineEdit>(*modal, "edtA1")->setText(QStringLiteral("9.9E-3"));
            } else if (which == int(ModalWindow::MiscOptions)) {
                child<QSlider>(*modal, "trbTimeMess")->setValue(12);
            }
            requested = true;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->isModal()) {
                    openAtRequest << window;
                }
            }
            if (signal != 0) {
                std::raise(signal);
            } else {
                // What the session manager does: ask to save, then tell the program to quit.
                frmMain->SessionEndQuery();
                QCoreApplication::quit();
            }
        });
        poll.start(10);
        bool neverEnded = false;
        QTimer::singleShot(8000, &poll, [&] {
            neverEnded = true;
            QCoreApplication::exit(3);
        });

        const int code = RunQuelmor(*static_cast<QuelmorApplication*>(qApp), std::move(options));
        poll.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(requested);
        QVERIFY(!neverEnded);
        QCOMPARE(code, 0);
        QVERIFY(!mainWindow());
        QCOMPARE(openedAfter, QStringList()); // nothing new came up while the program ended
        for (QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY2(!qobject_cast<QDialog*>(window), qPrintable(window->objectName()));
        }
        // The peers see no temperature; the lowest and highest stay.
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(companion.doubleAt(CompanionSlotOffset(k)), -255.0);
        }
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Current), -255.0);
        QCOMPARE(mbm.doubleAt(MbmEntryOffset(2) + MbmField::Lowest), 25.0);
        // Ended as if cancelled: the dialogs took nothing.
        QCOMPARE(Channels[1].A, 1.1135e-3);
        if (which != int(ModalWindow::ErrorOverDialog)) { // there OK had applied the interval
            QCOMPARE(TimeMess, uint16_t{5});
        }
        QCOMPARE(dir.settingsText(), settings);
    }

    void signalsGetTheirOldActionsBack() {
        // While the program runs its handler holds SIGTERM; afterwards the old action is back.
        struct sigaction before {};
        sigaction(SIGTERM, nullptr, &before);
        WorkDir dir;
        FakeJoystick joystick;
        TfrmMain::Options options;
        options.joystick = &joystick;
        options.hooks = ProgramHooks("quelmor-test-absent", "quelmor-test-absent");
        QTimer::singleShot(50, [] {
            struct sigaction during {};
            sigaction(SIGTERM, nullptr, &during);
            QVERIFY(during.sa_handler != SIG_DFL);
            mainWindow()->close();
        });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
        QCOMPARE(RunQuelmor(*static_cast<QuelmorApplication*>(qApp), std::move(options)), 0);
        struct sigaction after {};
        sigaction(SIGTERM, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "program_test.moc"
