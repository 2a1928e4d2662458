// How long a burst of 50 samples really takes on the program's own 10 ms window timers, with the
// joysticks read through the evdev source (see bench_joystick.h) and both peer areas published at
// every sample: from the readout tick to the tick that completes the burst. Wall time per burst.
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
#include <string>

namespace {

class NoLabels : public IReadoutLabels {
public:
    void setRawText(int, const std::string&) override {}
    void setTempText(int, const std::string&) override {}
};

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
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cycle.tmrReadTempTimer();
        loop.exec();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_Burst)->UseManualTime()->Iterations(10)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
