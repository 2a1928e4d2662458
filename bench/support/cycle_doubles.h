#pragma once

// Stand-ins for the window around the sampling cycle in benchmarks.

#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/acquisition/timer.h"
#include "thermistor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// A sampling timer that only keeps its state: the benchmark drives the ticks itself.
class BenchTimer : public ITimer {
public:
    void setEnabled(bool on) override { m_on = on; }
    bool enabled() const override { return m_on; }
    void setInterval(unsigned) override {}
    unsigned interval() const override { return 10; }

private:
    bool m_on = true;
};

// Readout labels that take the texts and drop them.
class SinkLabels : public IReadoutLabels {
public:
    void setRawText(int, const std::string& text) override {
        benchmark::DoNotOptimize(text.data());
    }
    void setTempText(int, const std::string& text) override {
        benchmark::DoNotOptimize(text.data());
    }
};

// Four active channels with the coefficients of a 10 kOhm thermistor (25 degrees at raw 10000),
// published as sensors 1 to 4.
inline void FourActiveThermistors() {
    ResetAcquisitionState();
    InitChannels();
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.Active = true;
        ch.MBM = static_cast<uint8_t>(n);
        ch.A = TenKiloOhmA;
        ch.B = TenKiloOhmB;
        ch.C = TenKiloOhmC;
    }
}
