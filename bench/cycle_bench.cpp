// One sample tick of the cycle: joystick read (a fixed position), burst sums, ProcessReadings
// with its conversion on every 50th tick, label texts; publication and trim left out.
#include "acquisition/channels.h"
#include "acquisition/sampling_cycle.h"

#include <benchmark/benchmark.h>

namespace {

class FixedJoystick : public IJoystick {
public:
    std::optional<JoyPosition> read(int) override { return JoyPosition{10000, 12000}; }
};

class AlwaysOnTimer : public ITimer {
public:
    void setEnabled(bool) override {}
    bool enabled() const override { return true; }
    void setInterval(unsigned) override {}
    unsigned interval() const override { return 10; }
};

class SinkLabels : public IReadoutLabels {
public:
    void setRawText(int, const std::string& text) override {
        benchmark::DoNotOptimize(text.data());
    }
    void setTempText(int, const std::string& text) override {
        benchmark::DoNotOptimize(text.data());
    }
};

void BM_SampleTick(benchmark::State& state) {
    ResetAcquisitionState();
    InitChannels();
    for (int n = 1; n <= ChannelCount; ++n) {
        Channels[n].Active = true;
        Channels[n].A = 1.1135e-3;
        Channels[n].B = 2.3657e-4;
        Channels[n].C = 7.9004e-8;
    }
    FixedJoystick joy;
    AlwaysOnTimer t1, t2;
    SinkLabels labels;
    SamplingCycle cycle(joy, t1, t2, labels, SamplingCycle::Hooks{}, '.');
    for (auto _ : state) {
        cycle.tmrReadVal1Timer();
    }
    state.counters["temp"] = Channels[1].Temp;
}
BENCHMARK(BM_SampleTick);

} // namespace

BENCHMARK_MAIN();
