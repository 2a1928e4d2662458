// The window's chart and history export: a stretch without temperature breaks the line (no
// point anywhere near -255), a week of history draws a bounded number of points, a readout only
// retakes the newest points and gives what a fresh chart would draw, the mouse zooms in and out,
// the legend names the sensors, and the °C axis has round ticks.

#include "chart_ticks.h"
#include "history_chart.h"
#include "monitor_window.h"
#include "peer_areas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>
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

constexpr double Now = 1'800'000'000;

// Where the chart draws a time and a temperature (the plot spans from() to to() and its °C
// range is given).
double XOf(const HistoryChart& chart, double t) {
    const QRectF plot = chart.plotArea();
    return plot.left() + (t - chart.from()) / (chart.to() - chart.from()) * plot.width();
}

// How many pixels of a column of the image are near a colour (the sum of the channels'
// differences under `within`; a line's antialiased edge is lighter).
int PixelsOf(const QImage& image, int x, const QColor& colour, int top = 0, int bottom = -1,
             int within = 60) {
    if (bottom < 0) {
        bottom = image.height() - 1;
    }
    int n = 0;
    for (int y = top; y <= bottom; ++y) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                std::abs(c.blue() - colour.blue()) <
            within) {
            ++n;
        }
    }
    return n;
}

void Send(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, widget.mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(ChartTest, NoTemperatureBreaksTheLineInsteadOfPlunging) {
    App();
    HistoryChart chart;
    chart.resize(600, 300);
    std::map<int, SensorHistory> histories;
    for (int s = 120; s >= 0; --s) {
        histories[2].Add(Now - s, s > 40 && s < 60 ? NoTemperature : 21.0);
    }
    chart.SetSpanMinutes(5);
    chart.Refresh(histories, Now);
    const auto runs = chart.runs(2);
    ASSERT_EQ(runs.size(), 2u) << "one run before the gap, one after";
    for (const auto& run : runs) {
        for (const HistoryPoint& p : run) {
            ASSERT_EQ(p.value, 21.0);
        }
    }
    EXPECT_EQ(runs[0].back().time, Now - 60);
    EXPECT_EQ(runs[1].front().time, Now - 40);

    // Drawn: the sensor's colour on both sides of the gap, none inside it, and nothing of it
    // anywhere near the bottom of the plot.
    const QImage image = chart.grab().toImage();
    const QColor colour = HistoryChart::SensorColour(2);
    const QRectF plot = chart.plotArea();
    const int top = static_cast<int>(plot.top());
    const int bottom = static_cast<int>(plot.bottom());
    EXPECT_GT(PixelsOf(image, static_cast<int>(XOf(chart, Now - 90)), colour, top, bottom), 0);
    EXPECT_GT(PixelsOf(image, static_cast<int>(XOf(chart, Now - 20)), colour, top, bottom), 0);
    EXPECT_EQ(PixelsOf(image, static_cast<int>(XOf(chart, Now - 50)), colour, top, bottom), 0);
    for (int x = static_cast<int>(XOf(chart, Now - 120)); x < static_cast<int>(plot.right()); ++x) {
        ASSERT_EQ(PixelsOf(image, x, colour, (top + bottom) / 2 + 10, bottom), 0) << x;
    }

    // The gap closes when another history is drawn without it.
    std::map<int, SensorHistory> whole;
    for (int s = 120; s >= 0; --s) {
        whole[2].Add(Now - s, 22.0);
    }
    chart.Refresh(whole, Now);
    EXPECT_EQ(chart.runs(2).size(), 1u);
}

// Level stretches, ramps, steps and a wiggle: wherever a reading is, the line passes through
// the pixels around the one it maps to (points that lie on the way are left out of the
// polyline, never moved).
TEST(ChartTest, TheLinePassesThroughEveryReading) {
    App();
    HistoryChart chart;
    chart.resize(700, 360);
    chart.SetSpanMinutes(10);
    std::map<int, SensorHistory> histories;
    const auto value = [](int s) {
        if (s > 450) {
            return 22.0; // level
        }
        if (s > 300) {
            return 20.0 + (450 - s) * 0.02; // a ramp up to 23
        }
        if (s > 150) {
            return s % 40 < 20 ? 21.0 : 24.0; // steps
        }
        return 22.0 + std::sin(s / 3.0) * 1.5; // a wiggle
    };
    for (int s = 600; s >= 0; --s) {
        histories[4].Add(Now - s, value(s));
    }
    chart.Refresh(histories, Now);
    const QImage image = chart.grab().toImage();
    const QRectF plot = chart.plotArea();
    const DegreeTicks& ticks = chart.degreeTicks();
    const QColor colour = HistoryChart::SensorColour(4);
    for (int s = 595; s >= 5; s -= s > 150 ? 7 : 1) { // every reading of the wiggle
        const double y =
            plot.bottom() - (value(s) - ticks.first) / (ticks.last() - ticks.first) * plot.height();
        const int x = static_cast<int>(std::lround(XOf(chart, Now - s)));
        // At least partly covered: a steep stretch may only graze the reading's own column.
        const int near =
            PixelsOf(image, x, colour, static_cast<int>(y) - 1, static_cast<int>(y) + 1, 200);
        EXPECT_GT(near, 0) << s << " s ago, " << value(s) << " °C at " << x << "," << y;
    }
}

TEST(ChartTest, AWeekOfHistoryDrawsABoundedNumberOfPoints) {
    App();
    HistoryChart chart;
    std::map<int, SensorHistory> histories;
    for (int n = 1; n <= 4; ++n) {
        for (int s = 7 * 86400; s >= 0; s -= 1) {
            histories[n].Add(Now - s, 20 + n);
        }
        EXPECT_LE(histories[n].size(), histories[n].capacity());
    }
    chart.resize(1000, 500);
    chart.show();
    App().processEvents();
    chart.SetSpanMinutes(7 * 24 * 60);
    chart.Refresh(histories, Now);
    // About one point per pixel of the plot for each sensor, over the part of the week that the
    // history still holds.
    const double width = chart.plotArea().width();
    const double held = (Now - histories[1].oldest()) / (7 * 86400.0);
    EXPECT_LE(static_cast<double>(chart.pointCount()), 4 * (width + 1));
    EXPECT_GT(static_cast<double>(chart.pointCount()), 4 * width * held / 2);
}

// Readings every 0.1 s with stretches of no temperature, taken up one readout at a time by a
// chart that follows, against a chart that sees the whole history at once: both draw the same.
TEST(ChartTest, ReadoutByReadoutDrawsWhatAFreshChartDraws) {
    App();
    for (const int minutes : {1, 5}) { // 600 readings in the view (as they are), and 3000 merged
        SCOPED_TRACE(minutes);
        HistoryChart following;
        following.resize(700, 300);
        following.SetSpanMinutes(minutes);
        std::map<int, SensorHistory> histories;
        double t = Now - 600;
        const auto read = [&](int count) {
            for (int i = 0; i < count; ++i, t += 0.1) {
                const int tenth = static_cast<int>(std::lround((t - Now) * 10));
                for (int n = 1; n <= 2; ++n) {
                    const bool gap = n == 1 && (tenth % 700 + 700) % 700 < 35;
                    histories[n].Add(t, gap ? NoTemperature : 20 + n + std::sin(t / 7.0) * 3);
                }
            }
        };
        read(3000);
        following.Refresh(histories, t);
        for (int step = 0; step < 400; ++step) {
            read(step % 7 == 0 ? 13 : 1); // now and then several readings between two readouts
            following.Refresh(histories, t);
        }
        HistoryChart fresh;
        fresh.resize(700, 300);
        fresh.SetSpanMinutes(minutes);
        fresh.Refresh(histories, t);
        ASSERT_EQ(following.from(), fresh.from());
        ASSERT_EQ(following.to(), fresh.to());
        EXPECT_GT(fresh.pointCount(), 400u);
        for (int n = 1; n <= 2; ++n) {
            const auto runs = following.runs(n);
            const auto expected = fresh.runs(n);
            ASSERT_EQ(runs.size(), expected.size()) << n;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                ASSERT_EQ(runs[r].size(), expected[r].size()) << n << " " << r;
                for (std::size_t i = 0; i < runs[r].size(); ++i) {
                    ASSERT_EQ(runs[r][i].time, expected[r][i].time) << n << " " << r << " " << i;
                    ASSERT_DOUBLE_EQ(runs[r][i].value, expected[r][i].value) << n << " " << i;
                }
            }
        }
        EXPECT_GT(following.runs(1).size(), 1u) << "the gaps are in the view";
    }
}

TEST(ChartTest, DragZoomsInAndStopsFollowingRightClickZoomsOutLiveFollowsAgain) {
    App();
    HistoryChart chart;
    chart.resize(700, 320);
    chart.SetSpanMinutes(10);
    std::map<int, SensorHistory> histories;
    for (int s = 1200; s >= 0; --s) {
        histories[1].Add(Now - s, 20 + (s % 60) / 10.0);
    }
    chart.Refresh(histories, Now);
    ASSERT_TRUE(chart.live());
    const double liveFrom = chart.from();
    EXPECT_GE(chart.to(), Now);
    EXPECT_NEAR(chart.to() - liveFrom, 600, 1e-6);

    std::vector<bool> told;
    QObject::connect(&chart, &HistoryChart::liveChanged, [&](bool live) { told.push_back(live); });
    int viewChanged = 0;
    QObject::connect(&chart, &HistoryChart::viewChanged, [&] { ++viewChanged; });

    // A click without a drag changes nothing.
    const QRectF plot = chart.plotArea();
    const double y = plot.center().y();
    const QPointF here(plot.left() + plot.width() / 2, y);
    Send(chart, QEvent::MouseButtonPress, Qt::LeftButton, here);
    Send(chart, QEvent::MouseButtonRelease, Qt::LeftButton, here);
    EXPECT_TRUE(chart.live());
    EXPECT_TRUE(told.empty());

    // Dragging across the middle fifth of the plot shows that stretch, and no longer follows.
    const double x0 = plot.left() + plot.width() * 0.4;
    const double x1 = plot.left() + plot.width() * 0.6;
    Send(chart, QEvent::MouseButtonPress, Qt::LeftButton, {x1, y});
    Send(chart, QEvent::MouseMove, Qt::LeftButton, {(x0 + x1) / 2, y});
    Send(chart, QEvent::MouseMove, Qt::LeftButton, {x0, y});
    Send(chart, QEvent::MouseButtonRelease, Qt::LeftButton, {x0, y});
    EXPECT_FALSE(chart.live());
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_EQ(viewChanged, 1);
    EXPECT_NEAR(chart.from(), liveFrom + 0.4 * 600, 0.01);
    EXPECT_NEAR(chart.to(), liveFrom + 0.6 * 600, 0.01);
    // Later readouts keep that stretch, drawn from the history in full detail.
    const double from = chart.from();
    const double to = chart.to();
    for (int s = 1; s <= 5; ++s) {
        histories[1].Add(Now + s, 30);
    }
    chart.Refresh(histories, Now + 5);
    EXPECT_EQ(chart.from(), from);
    EXPECT_EQ(chart.to(), to);
    const auto runs = chart.runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0].front().time, from);
    EXPECT_LE(runs[0].back().time, to);
    EXPECT_NEAR(static_cast<double>(runs[0].size()), to - from, 2) << "every reading, one a second";

    // A right click shows twice the stretch around the same middle.
    Send(chart, QEvent::MouseButtonPress, Qt::RightButton, here);
    Send(chart, QEvent::MouseButtonRelease, Qt::RightButton, here);
    EXPECT_NEAR(chart.to() - chart.from(), 2 * (to - from), 1e-6);
    EXPECT_NEAR(chart.from() + chart.to(), from + to, 1e-6);
    EXPECT_FALSE(chart.live());
    EXPECT_EQ(viewChanged, 2);

    // Live follows again: the last ten minutes up to now.
    chart.SetLive(true);
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    chart.Refresh(histories, Now + 5);
    EXPECT_GE(chart.to(), Now + 5);
    EXPECT_NEAR(chart.to() - chart.from(), 600, 1e-6);
    EXPECT_EQ(chart.runs(1).back().back().time, Now + 5);
}

TEST(ChartTest, TheLegendNamesEachSensorInItsColour) {
    App();
    HistoryChart chart;
    chart.resize(640, 320);
    std::map<int, SensorHistory> histories;
    for (const int n : {1, 3, 7}) {
        histories[n].Add(Now - 10, 20 + n);
        histories[n].Add(Now, 20 + n);
    }
    chart.Refresh(histories, Now);
    EXPECT_EQ(chart.legend(), (QStringList{"Sensor 1", "Sensor 3", "Sensor 7"}));
    chart.SetSensorNames({{3, "CPU"}, {7, ""}, {9, "Case"}});
    EXPECT_EQ(chart.legend(), (QStringList{"Sensor 1", "CPU", "Sensor 7"}));

    // Under the plot each sensor's colour shows (its stroke in the legend).
    const QImage image = chart.grab().toImage();
    const int below = static_cast<int>(chart.plotArea().bottom()) + 20;
    for (const int n : {1, 3, 7}) {
        int found = 0;
        for (int x = 0; x < image.width(); ++x) {
            found += PixelsOf(image, x, HistoryChart::SensorColour(n), below, image.height() - 1);
        }
        EXPECT_GT(found, 10) << n;
    }
}

TEST(ChartTest, DegreeTicksAreRoundAndCoverTheRange) {
    struct Case {
        double low, high;
        QStringList labels;
    };
    const Case cases[] = {
        {20.3, 25.9, {"20", "21", "22", "23", "24", "25", "26"}},
        {21.4, 21.6, {"21.40", "21.45", "21.50", "21.55", "21.60"}},
        {21, 21, {"20.0", "20.5", "21.0", "21.5", "22.0"}},           // one value
        {-12.5, -3.2, {"-14", "-12", "-10", "-8", "-6", "-4", "-2"}}, // below freezing
        {-0.3, 0.4, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3", "0.4"}},
        {18, 95, {"0", "20", "40", "60", "80", "100"}},
        {0.01, 0.03, {"0.010", "0.015", "0.020", "0.025", "0.030"}},
        {NAN, NAN, {"0", "10", "20", "30", "40"}}, // nothing to show yet
    };
    for (const Case& c : cases) {
        const DegreeTicks ticks = ChooseDegreeTicks(c.low, c.high);
        QStringList labels;
        for (int i = 0; i < ticks.count; ++i) {
            labels << ticks.label(i);
        }
        EXPECT_EQ(labels, c.labels) << c.low << ".." << c.high;
        EXPECT_GE(ticks.count, 4);
        EXPECT_LE(ticks.count, 8);
        if (std::isfinite(c.low)) {
            EXPECT_LE(ticks.first, c.low + 1e-9);
            EXPECT_GE(ticks.last(), c.high - 1e-9);
        }
    }
}

TEST(ChartTest, TimeTicksLeaveRoomForTheirLabels) {
    struct Case {
        double span, pixels, step;
        QString format;
    };
    const Case cases[] = {
        {300, 600, 30, "HH:mm:ss"}, // 5 min: 10 ticks 60 px apart
        {3600, 750, 300, "HH:mm"},  // an hour
        {60, 600, 10, "HH:mm:ss"},
        {86400, 900, 2 * 3600, "HH:mm"},
        {7 * 86400, 900, 12 * 3600, "HH:mm"}, // a week: midnights are labelled with the date
        {7 * 86400, 400, 2 * 86400, "dd.MM"},
    };
    for (const Case& c : cases) {
        const double step = ChooseTimeStep(c.span, c.pixels, 60);
        EXPECT_EQ(step, c.step) << c.span;
        EXPECT_GE(step / c.span * c.pixels, 60) << c.span;
        EXPECT_EQ(TimeFormat(step), c.format) << c.span;
    }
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
