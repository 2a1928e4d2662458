// The working-set trim that follows every successful sample.
#include "platform/working_set.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_TrimWorkingSet(benchmark::State& state) {
    for (auto _ : state) {
        TrimWorkingSet();
    }
}
BENCHMARK(BM_TrimWorkingSet);

// With a heap that has something to give back each time (a label text's worth of churn).
void BM_TrimAfterChurn(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 8; ++i) {
            blocks.emplace_back(new char[64]);
        }
        benchmark::DoNotOptimize(blocks.data());
        blocks.clear();
        TrimWorkingSet();
    }
}
BENCHMARK(BM_TrimAfterChurn);

} // namespace

BENCHMARK_MAIN();
