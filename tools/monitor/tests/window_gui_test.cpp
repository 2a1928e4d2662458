// The window offscreen. Its line of export states: a port another program holds, a textfile
// that cannot be written and a broker that refuses stay in sight, with their reasons, however
// many readouts follow; the transient status line does not overwrite them. Its sensors: each by
// its name in the table and the tray's tool tip, renamed from the preferences, averages to a
// tenth.

#include "metrics_export.h"
#include "monitor_support.h"
#include "monitor_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

// argc and argv live for the whole run because QApplication keeps referring to them after it is
// constructed.
int argc = 1;
char name[] = "window_gui_test";
char* argv[] = {name, nullptr};

class QtEnvironment : public testing::Environment {
public:
    // One QApplication is made before any test builds a widget and is shared by every test in the
    // binary; TearDown destroys it after the last test.
    void SetUp() override { m_app = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, so gtest sets the environment up before the first test
// runs.
[[maybe_unused]] testing::Environment* const Qt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(WindowExportsTest, FailuresStayInSightWithTheirReasonsAcrossReadouts) {
    TempDir dir;
    const std::string tag = std::to_string(getpid());
    // The process id in the area names keeps two runs of this test at once from sharing the same
    // areas.
    TestArea mbm("quelmor-montest-" + tag + "-win-mbm", MbmAreaSize, 0);
    // Port 0 lets the holder take any free port; an empty string from Start means it listens, so
    // the window's endpoint on that same port cannot.
    MetricsServer holder;
    ASSERT_EQ(holder.Start("127.0.0.1", 0), "");
    // A plain file where the textfile's folder should be, so the textfile under it cannot be
    // written.
    std::ofstream(dir.file("a-file")) << "not a folder";

    MonitorSettings settings;
    MonitorConfig& c = settings.engine;
    c.mbmName = "quelmor-montest-" + tag + "-win-mbm";
    c.companionName = "quelmor-montest-" + tag + "-win-comp";
    c.csvEnabled = true;
    c.csvPath = dir.file("log/monitor.csv");
    c.httpEnabled = true;
    c.httpPort = holder.port();
    c.textfileEnabled = true;
    c.textfilePath = dir.file("a-file/quelmor.prom");
    c.mqttEnabled = true;
    c.mqtt.host = "127.0.0.1";
    c.mqtt.port = FreeLoopbackPort(); // nothing listens: refused
    MonitorWindow window(settings, QString::fromStdString(dir.file("monitor.conf")));

    const auto shown = [&] { return window.exportStates()->text().toStdString(); };
    // The endpoint's failure is in sight straight after construction, before any readout.
    EXPECT_NE(shown().find("Prometheus endpoint failing: cannot listen on 127.0.0.1 port " +
                           std::to_string(holder.port())),
              std::string::npos)
        << shown();
    PutRecord(mbm.bytes(), 3, 22, 19, 25, 12);
    bool refused = false;
    // The refused MQTT connection is only known some time later, so readouts repeat until it
    // shows: at most 100 tries 50 ms apart, about five seconds.
    for (int i = 0; i < 100 && !refused; ++i) {
        window.ReadNow();
        refused = shown().find("MQTT failing: no connection to 127.0.0.1:") != std::string::npos;
        if (!refused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(refused) << shown();
    // Each of these readouts changes sensor 3's values, so the status line has something new to
    // say each time; the failures must still all be in the text afterwards.
    for (int i = 0; i < 3; ++i) {
        PutRecord(mbm.bytes(), 3, 23 + i, 19, 26 + i, 13 + i); // readouts with a change
        window.ReadNow();
    }
    const std::string text = shown();
    for (const std::string& part :
         {std::string("CSV log: on"),
          "Prometheus endpoint failing: cannot listen on 127.0.0.1 port " +
              std::to_string(holder.port()),
          std::string("Prometheus textfile failing: cannot"),
          std::string("MQTT failing: no connection to 127.0.0.1:")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    }
    // The tool tip holds the detail that the short "on" leaves out, here the csv file's path.
    const std::string tip = window.exportStates()->toolTip().toStdString();
    EXPECT_NE(tip.find("CSV log: writing to " + c.csvPath), std::string::npos) << tip;
}

// The table's cells of a sensor's row, by the number in its first column.
QStringList RowOf(const QTableWidget& table, int sensor) {
    // Rows are matched by the text of column 0; a sensor with no row gives an empty list.
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0) != nullptr &&
            table.item(row, 0)->text() == QString::number(sensor)) {
            QStringList cells;
            for (int column = 0; column < table.columnCount(); ++column) {
                cells << table.item(row, column)->text();
            }
            return cells;
        }
    }
    return {};
}

TEST(WindowNamesTest, EachSensorGoesByItsNameAndARenameFromThePreferencesIsKept) {
    TempDir dir;
    const std::string tag = std::to_string(getpid());
    TestArea mbm("quelmor-montest-" + tag + "-names-mbm", MbmAreaSize, 0);
    PutRecord(mbm.bytes(), 3, 22, 19, 25, 3);
    // With count 3, a total of 65 gives 65 / 3 = 21.666..., which is shown to a tenth as 21.7. It
    // overwrites the total that PutRecord wrote for sensor 3.
    const Extended total = EncodeExtended(65); // an average of 21.666...
    std::memcpy(mbm.bytes().data() + MbmEntryOffset(3) + MbmField::Total, total.data(),
                total.size());
    // Sensor 4 has no name in the settings, so it goes by the default "Sensor 4".
    PutRecord(mbm.bytes(), 4, 30, 29, 31, 1);

    MonitorSettings settings;
    settings.engine.mbmName = "quelmor-montest-" + tag + "-names-mbm";
    settings.engine.companionName = "quelmor-montest-" + tag + "-names-comp";
    settings.engine.sensorNames[3] = "Desk, \"left\" caf\xc3\xa9";
    settings.engine.sensorNames[12] = "Cellar"; // named before, not published now
    const QString path = QString::fromStdString(dir.file("monitor.conf"));
    MonitorWindow window(settings, path);
    window.show();
    window.ReadNow();

    const QString desk = QString::fromUtf8("Desk, \"left\" caf\xc3\xa9");
    // The last column is compared with its own value, so its contents are not checked.
    EXPECT_EQ(RowOf(*window.table(), 3), (QStringList{"3", desk, "22", "19", "25", "3", "21.7",
                                                      RowOf(*window.table(), 3).value(7)}));
    EXPECT_EQ(RowOf(*window.table(), 4).value(1), "Sensor 4");
    EXPECT_EQ(RowOf(*window.table(), 4).value(6), "30");
    const QString tip = window.TrayTip();
    EXPECT_TRUE(tip.contains(desk + ": 22 °C\n")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Sensor 4: 30 °C")) << tip.toStdString();
    // A named sensor does not also appear under its default name.
    EXPECT_FALSE(tip.contains("Sensor 3")) << tip.toStdString();

    // Preferences: a row for each sensor being read and each named before; sensor 4 named,
    // sensor 3's name cleared.
    QAction* preferences = nullptr;
    // The action is found by its menu text; if several match, the last one found is used.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == "Preferences…") {
            preferences = action;
        }
    }
    ASSERT_NE(preferences, nullptr);
    bool edited = false;
    // trigger() blocks while the modal dialog runs, so this zero-delay timer fires inside the
    // dialog's event loop. A dialog without the names table is closed so the test cannot hang.
    QTimer::singleShot(0, &window, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* names = dialog == nullptr ? nullptr : dialog->findChild<QTableWidget*>("sensorNames");
        if (names == nullptr) {
            if (dialog != nullptr) {
                dialog->close();
            }
            return;
        }
        // Rows come in sensor order: 3 and 4 are being read, and 12 was only named before.
        if (names->rowCount() == 3 && names->item(0, 0)->text() == "3" &&
            names->item(1, 0)->text() == "4" && names->item(2, 0)->text() == "12" &&
            names->item(0, 1)->text() == desk && names->item(1, 1)->text().isEmpty() &&
            names->item(2, 1)->text() == "Cellar") {
            // A name of only spaces clears sensor 3's name. " Shelf\t2 " is expected to come back
            // as "Shelf2", with the inner tab removed as well as the outer spaces.
            names->item(0, 1)->setText("   ");
            names->item(1, 1)->setText(" Shelf\t2 ");
            edited = true;
        }
        // The dialog is accepted whether or not the rows matched, so the test goes on and the
        // assertion below reports the mismatch.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    preferences->trigger();
    ASSERT_TRUE(edited) << "the dialog showed sensors 3, 4 and 12 with their names";
    EXPECT_EQ(RowOf(*window.table(), 3).value(1), "Sensor 3");
    EXPECT_EQ(RowOf(*window.table(), 4).value(1), "Shelf2");
    EXPECT_TRUE(window.TrayTip().contains("Shelf2: 30 °C")) << window.TrayTip().toStdString();
    // The file written holds sensor 4's new name and keeps 12's, while sensor 3, now cleared, is
    // gone.
    EXPECT_EQ(LoadSettings(path).engine.sensorNames, (SensorNames{{4, "Shelf2"}, {12, "Cellar"}}))
        << "kept for the next start";
}

} // namespace
