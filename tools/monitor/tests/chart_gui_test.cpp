// The window's chart and history export: a stretch without temperature breaks the line (no
// point anywhere near -255), and a week of history draws a bounded number of points.

#include "history_chart.h"
#include "monitor_window.h"
#include "peer_areas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineSeries>

#include <memory>

namespace {

int argc = 1;
char name[] = "chart_gui_test";
char* argv[] = {name, nullptr};

// One application for the whole run, made before the first test and destroyed after the last
// one, while Qt's own globals still stand (a test environment ends before static destruction).
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { m_app.reset(); }
    QApplication& app() { return *m_app; }

private:
    std::unique_ptr<QApplication> m_app;
};

QtEnvironment* const Qt =
    static_cast<QtEnvironment*>(testing::AddGlobalTestEnvironment(new QtEnvironment));

QApplication& App() {
    return Qt->app();
}

std::vector<QLineSeries*> Runs(HistoryChart& chart) {
    std::vector<QLineSeries*> runs;
    for (QAbstractSeries* s : chart.chart()->series()) {
        auto* line = qobject_cast<QLineSeries*>(s);
        if (line != nullptr && line->count() > 0) {
            runs.push_back(line);
        }
    }
    return runs;
}

TEST(ChartTest, NoTemperatureBreaksTheLineInsteadOfPlunging) {
    App();
    HistoryChart chart;
    std::map<int, SensorHistory> histories;
    const double now = 1'800'000'000;
    for (int s = 120; s >= 0; --s) {
        histories[2].Add(now - s, s > 40 && s < 60 ? NoTemperature : 21.0);
    }
    chart.SetSpanMinutes(5);
    chart.Refresh(histories, now);
    const auto runs = Runs(chart);
    ASSERT_EQ(runs.size(), 2u) << "one run before the gap, one after";
    for (QLineSeries* run : runs) {
        for (const QPointF& p : run->points()) {
            ASSERT_EQ(p.y(), 21.0);
        }
    }
    EXPECT_EQ(runs[0]->points().back().x(), (now - 60) * 1000);
    EXPECT_EQ(runs[1]->points().front().x(), (now - 40) * 1000);

    // The gap closes when the history is drawn again without it: the spare run is emptied.
    std::map<int, SensorHistory> whole;
    for (int s = 120; s >= 0; --s) {
        whole[2].Add(now - s, 22.0);
    }
    chart.Refresh(whole, now);
    EXPECT_EQ(Runs(chart).size(), 1u);
}

TEST(ChartTest, AWeekOfHistoryDrawsABoundedNumberOfPoints) {
    App();
    HistoryChart chart;
    std::map<int, SensorHistory> histories;
    const double now = 1'800'000'000;
    for (int n = 1; n <= 4; ++n) {
        for (int s = 7 * 86400; s >= 0; s -= 1) {
            histories[n].Add(now - s, 20 + n);
        }
        EXPECT_LE(histories[n].size(), histories[n].capacity());
    }
    chart.resize(1000, 500);
    chart.show();
    App().processEvents();
    chart.SetSpanMinutes(7 * 24 * 60);
    chart.Refresh(histories, now);
    // About one point per pixel of the plot for each sensor, over the part of the week that the
    // history still holds.
    const double width = chart.chart()->plotArea().width();
    const double held = (now - histories[1].oldest()) / (7 * 86400.0);
    EXPECT_LE(static_cast<double>(chart.pointCount()), 4 * (width + 1));
    EXPECT_GT(static_cast<double>(chart.pointCount()), 4 * width * held / 2);
}

TEST(ChartTest, HistoryCsvHasEveryPointAndGapsAsEmptyFields) {
    std::map<int, SensorHistory> histories;
    histories[3].Add(1'800'000'000, 21.5);
    histories[3].Add(1'800'000'001, NoTemperature);
    histories[5].Add(1'800'000'000, -4);
    EXPECT_EQ(MonitorWindow::HistoryCsv(histories).toStdString(), "time,sensor,temperature\n"
                                                                  "2027-01-15T08:00:00Z,3,21.5\n"
                                                                  "2027-01-15T08:00:01Z,3,\n"
                                                                  "2027-01-15T08:00:00Z,5,-4\n");
}

} // namespace
