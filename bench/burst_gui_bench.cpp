// How long a burst of 50 samples really takes on the program's own 10 ms window timers, with the
// joysticks read through the evdev source (see bench_joystick.h) and both peer areas published at
// every sample: from the readout tick to the tick that completes the burst. Wall time per burst,
// and the CPU time of one sample tick as the running program spends it: the timer's wake-up of
// the event loop and its dispatch included. Its floor is the same two 10 ms window timers doing
// nothing for a burst's length, measured in the same run; the ratio of the two is printed.
#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "gui/qt/window_timer.h"
#include "platform/working_set.h"
#include "support/bench_areas.h"
#include "support/bench_joystick.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

class NoLabels : public IReadoutLabels {
public:
    void setRawText(int, const std::string&) override {}
    void setTempText(int, const std::string&) override {}
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Both joysticks' sample ticks of one burst.
const double TicksPerBurst = 2.0 * SamplesPerReading;

// CPU seconds and bursts of each benchmark over all its repetitions, for the printed ratio.
struct CpuTotal {
    double seconds = 0;
    double bursts = 0;
    double perTickMicroseconds() const {
        return bursts > 0 ? seconds * 1e6 / (bursts * TicksPerBurst) : 0;
    }
};
CpuTotal BurstCpu, IdleCpu;

// Runs bursts on the event loop, one an iteration (`start` sets one going, the loop ends with
// it), and counts each one's CPU time per sample tick, in microseconds, averaged over them.
template <typename Start>
void TimeBursts(benchmark::State& state, QEventLoop& loop, CpuTotal& total, const Start& start) {
    double cpu = 0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        start();
        loop.exec();
        cpu += ProcessCpuSeconds() - cpuStart;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    }
    state.counters["cpu_us_per_tick"] =
        benchmark::Counter(cpu * 1e6 / TicksPerBurst, benchmark::Counter::kAvgIterations);
    total.seconds += cpu;
    total.bursts += static_cast<double>(state.iterations());
}

void BM_Burst(benchmark::State& state) {
    PeerAreas areas("burst-bench");
    BenchJoystick joysticks;
    IJoystick& joystick = joysticks.joystick;
    ResetAcquisitionState();
    InitChannels();
    WindowTimer val1(10, false), val2(10, false);
    NoLabels labels;
    const Publisher publisher(areas.companion, areas.mbm);
    SamplingCycle cycle(joystick, val1, val2, labels,
                        SamplingCycle::Hooks{[&] { publisher.PublishReadings(); }, TrimWorkingSet});
    QEventLoop loop;
    val1.onTimer = [&] {
        cycle.tmrReadVal1Timer();
        if (!val1.enabled() && !val2.enabled()) {
            loop.quit();
        }
    };
    val2.onTimer = [&] {
        cycle.tmrReadVal2Timer();
        if (!val1.enabled() && !val2.enabled()) {
            loop.quit();
        }
    };
    TimeBursts(state, loop, BurstCpu, [&] { cycle.tmrReadTempTimer(); });
}
BENCHMARK(BM_Burst)->UseManualTime()->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The floor: the same two timers for a burst's length, with nothing to do when they fire.
void BM_IdleTimers(benchmark::State& state) {
    WindowTimer val1(10, false), val2(10, false);
    QEventLoop loop;
    int count1 = 0, count2 = 0;
    const auto tick = [&](WindowTimer& timer, int& count) {
        if (++count == SamplesPerReading) {
            timer.setEnabled(false);
        }
        if (!val1.enabled() && !val2.enabled()) {
            loop.quit();
        }
    };
    val1.onTimer = [&] { tick(val1, count1); };
    val2.onTimer = [&] { tick(val2, count2); };
    TimeBursts(state, loop, IdleCpu, [&] {
        count1 = count2 = 0;
        val1.setEnabled(true);
        val2.setEnabled(true);
    });
}
BENCHMARK(BM_IdleTimers)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double tick = BurstCpu.perTickMicroseconds();
    const double floor = IdleCpu.perTickMicroseconds();
    if (tick > 0 && floor > 0) {
        std::printf("\nSample tick on the window timers %.1f us of CPU, the timers alone %.1f us: "
                    "%.2f x\n",
                    tick, floor, tick / floor);
    }
    return 0;
}
