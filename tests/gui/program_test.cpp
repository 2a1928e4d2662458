// The whole program in this process: it runs its event loop until a termination signal or the
// end of the session ends it, and then the peers' areas show no temperatures.

#include "acquisition/channels.h"
#include "app/application.h"
#include "app/program.h"
#include "publication/peer_layout.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/fakes.h"
#include "support/message_boxes.h"
#include "support/test_area.h"
#include "support/work_dir.h"

#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

TfrmMain* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frmMain = qobject_cast<TfrmMain*>(w)) {
            return frmMain;
        }
    }
    return nullptr;
}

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
        TfrmMain::Options options;
        options.joystick = &joystick;
        options.companionArea = companion.name();
        options.mbmArea = mbm.name();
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
        QTimer::singleShot(10000, [] { QCoreApplication::exit(3); }); // never ended: fail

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
        TfrmMain::Options options;
        options.joystick = &joystick;
        options.companionArea = companion.name();
        options.mbmArea = mbm.name();
        options.trayAvailable = [] { return true; };

        // The host asks the program to end while the error report waits for its OK; the
        // report's own event loop runs meanwhile. The user answers only afterwards.
        int reports = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("ErrorReport") || reports > 0) {
                return;
            }
            ++reports;
            std::raise(SIGTERM);
            QTimer::singleShot(200, box, [box] { box->button(QMessageBox::Ok)->click(); });
        });
        poll.start(5);
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); }); // never ended: fail

        const int code = RunQuelmor(*static_cast<QuelmorApplication*>(qApp), std::move(options));
        poll.stop();

        QCOMPARE(reports, 1);
        QCOMPARE(code, 0);
        QVERIFY(!mainWindow());
        QCOMPARE(companion.doubleAt(CompanionSlotOffset(2)), -255.0);
    }

    void signalsGetTheirOldActionsBack() {
        // While the program runs its handler holds SIGTERM; afterwards the old action is back.
        struct sigaction before {};
        sigaction(SIGTERM, nullptr, &before);
        WorkDir dir;
        FakeJoystick joystick;
        TfrmMain::Options options;
        options.joystick = &joystick;
        options.companionArea = "quelmor-test-absent";
        options.mbmArea = "quelmor-test-absent";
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
