// One readout interval of quelmor-monitor: reading both areas, updating the sensor table, the
// history and the chart's points (the chart showing an hour at 1 s out of a day of history),
// against the floor of the two area reads alone. A second figure adds painting the chart.
// Prints the ratios of the medians.
#include "core/publication/peer_layout.h"
#include "monitor_window.h"
#include "peer_areas.h"

#include "support/bench_areas.h"
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

PeerAreas& Areas() {
    static PeerAreas areas("monitor-bench");
    return areas;
}

// Quelmor's four sensors with readings; the current temperature moves with the step, so that
// every readout has something new.
void Publish(int step) {
    const int fd = shm_open(("/" + Areas().mbm).c_str(), O_RDWR, 0);
    for (int n = 1; n <= 4; ++n) {
        unsigned char record[MbmEntrySize] = {};
        record[MbmField::Type] = 1;
        const double current = 20 + n + step % 3, lowest = 18, highest = 26;
        const std::int32_t count = 1000 + step;
        std::memcpy(record + MbmField::Current, &current, 8);
        std::memcpy(record + MbmField::Lowest, &lowest, 8);
        std::memcpy(record + MbmField::Highest, &highest, 8);
        std::memcpy(record + MbmField::Count, &count, 4);
        const Extended total = EncodeExtended(22 * count);
        std::memcpy(record + MbmField::Total, total.data(), total.size());
        if (pwrite(fd, record, sizeof record, static_cast<off_t>(MbmEntryOffset(n))) < 0) {
            break;
        }
    }
    close(fd);
}

MonitorWindow& Window() {
    static MonitorWindow* window = [] {
        MonitorSettings settings; // every export off, as after installation
        settings.engine.mbmName = Areas().mbm;
        settings.engine.companionName = Areas().companion;
        auto* w = new MonitorWindow(settings, "/dev/null");
        w->resize(820, 620);
        w->show(); // table and chart are updated only while the window can be seen
        return w;
    }();
    return *window;
}

void BM_ReadsOnly(benchmark::State& state) {
    int step = 0;
    for (auto _ : state) {
        Publish(++step);
        auto mbm = ReadArea(Areas().mbm);
        auto companion = ReadArea(Areas().companion);
        benchmark::DoNotOptimize(mbm);
        benchmark::DoNotOptimize(companion);
    }
}
BENCHMARK(BM_ReadsOnly)->Repetitions(9)->MinTime(0.2)->ReportAggregatesOnly(true);

void BM_Readout(benchmark::State& state) {
    MonitorWindow& window = Window();
    int step = 0;
    for (auto _ : state) {
        Publish(++step);
        window.ReadNow();
    }
    state.counters["chart_points"] = static_cast<double>(window.chart()->pointCount());
}
BENCHMARK(BM_Readout)->Repetitions(9)->MinTime(0.2)->ReportAggregatesOnly(true);

void BM_ReadoutAndPaint(benchmark::State& state) {
    MonitorWindow& window = Window();
    QPixmap canvas(window.chart()->size());
    int step = 0;
    for (auto _ : state) {
        Publish(++step);
        window.ReadNow();
        static_cast<QWidget*>(window.chart())->render(&canvas);
    }
}
BENCHMARK(BM_ReadoutAndPaint)->Repetitions(5)->MinTime(0.2)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A day of history at one reading a second before the first interval is measured (the
    // window's first readout finds no sensor yet).
    MonitorWindow& window = Window();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int n = 1; n <= 4; ++n) {
        SensorHistory& h = window.engine().historyOf(n);
        for (int s = 86400; s > 0; --s) {
            h.Add(now - s, 20 + n + (s % 600) / 100.0);
        }
    }
    RatioReporter reporter;
    if (!RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    const double floor = reporter.Time("BM_ReadsOnly");
    const double readout = reporter.Time("BM_Readout");
    const double painted = reporter.Time("BM_ReadoutAndPaint");
    if (floor > 0) {
        std::printf("\nReadout (areas, table, history, chart points) %.1f us, reads alone %.1f us: "
                    "%.2f x the floor\n",
                    readout / 1000, floor / 1000, readout / floor);
        std::printf("With the chart painted: %.1f us: %.2f x the floor\n", painted / 1000,
                    painted / floor);
    }
    return 0;
}
