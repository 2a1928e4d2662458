#pragma once

// Shared by the benchmarks that measure a figure against its floor in the same run.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

// Keeps the console output and remembers each benchmark's median (or its only run).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that piped output stays plain.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !m_medians.count(name)) {
                m_single[name] = run.GetAdjustedRealTime();
            }
        }
    }
    double Time(const std::string& name) const {
        if (const auto it = m_medians.find(name); it != m_medians.end()) {
            return it->second;
        }
        const auto it = m_single.find(name);
        return it == m_single.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_single;
};

// Runs the registered benchmarks with repetitions interleaved, so that drift of a shared machine
// falls on a figure and its floor alike (a flag on the command line still overrides).
inline bool RunInterleaved(int argc, char** argv, RatioReporter& reporter) {
    std::vector<char*> args{argv[0]};
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave.data());
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
