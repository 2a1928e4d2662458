// Quelmor's own readings area: one publication with nothing new (most calls: every sample between
// two burst ends) and one after a completed burst (every record written under the sequence
// counter), and one reader's look at the area (open, lock test, map, consistent copy).
#include "core/acquisition/channels.h"
#include "core/publication/own_area.h"

#include "support/bench_readings.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

const std::string& Name() {
    static const std::string name = "quelmor-bench-readings-" + std::to_string(getpid());
    return name;
}

OwnAreaPublication& Publication() {
    static OwnAreaPublication publication(Name());
    return publication;
}

void BM_OwnAreaNothingNew(benchmark::State& state) {
    ChannelsWithReadings();
    Publication().Publish(Channels);
    for (auto _ : state) {
        Publication().Publish(Channels);
    }
}
BENCHMARK(BM_OwnAreaNothingNew)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

void BM_OwnAreaNewReadings(benchmark::State& state) {
    ChannelsWithReadings();
    for (auto _ : state) {
        NewReadings();
        Publication().Publish(Channels);
    }
}
BENCHMARK(BM_OwnAreaNewReadings)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

void BM_OwnAreaReadout(benchmark::State& state) {
    ChannelsWithReadings();
    Publication().Publish(Channels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadOwnArea(Name()));
    }
}
BENCHMARK(BM_OwnAreaReadout)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Publication().state() != OwnAreaPublication::State::Publishing) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
