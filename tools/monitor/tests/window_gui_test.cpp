// The window's line of export states, offscreen: a port another program holds, a textfile that
// cannot be written and a broker that refuses stay in sight, with their reasons, however many
// readouts follow; the transient status line does not overwrite them.

#include "metrics_export.h"
#include "monitor_support.h"
#include "monitor_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>

namespace {

int argc = 1;
char name[] = "window_gui_test";
char* argv[] = {name, nullptr};

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] testing::Environment* const Qt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(WindowExportsTest, FailuresStayInSightWithTheirReasonsAcrossReadouts) {
    TempDir dir;
    const std::string tag = std::to_string(getpid());
    TestArea mbm("quelmor-montest-" + tag + "-win-mbm", MbmAreaSize, 0);
    MetricsServer holder;
    ASSERT_EQ(holder.Start("127.0.0.1", 0), "");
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
    EXPECT_NE(shown().find("Prometheus endpoint failing: cannot listen on 127.0.0.1 port " +
                           std::to_string(holder.port())),
              std::string::npos)
        << shown();
    PutRecord(mbm.bytes(), 3, 22, 19, 25, 12);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        window.ReadNow();
        refused = shown().find("MQTT failing: no connection to 127.0.0.1:") != std::string::npos;
        if (!refused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(refused) << shown();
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
    const std::string tip = window.exportStates()->toolTip().toStdString();
    EXPECT_NE(tip.find("CSV log: writing to " + c.csvPath), std::string::npos) << tip;
}

} // namespace
