// One sample tick of the cycle: joystick read (a fixed position), burst sums, ProcessReadings
// with its conversion on every 50th tick, label texts; publication and trim left out.
#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "support/cycle_doubles.h"

#include <benchmark/benchmark.h>

namespace {

class FixedJoystick : public IJoystick {
public:
    std::optional<JoyPosition> read(int) override { return JoyPosition{10000, 12000}; }
};

void BM_SampleTick(benchmark::State& state) {
    FourActiveThermistors();
    FixedJoystick joy;
    BenchTimer t1, t2;
    SinkLabels labels;
    SamplingCycle cycle(joy, t1, t2, labels, SamplingCycle::Hooks{});
    for (auto _ : state) {
        cycle.tmrReadVal1Timer();
    }
    state.counters["temp"] = Channels[1].Temp;
}
BENCHMARK(BM_SampleTick);

} // namespace

BENCHMARK_MAIN();
