// One PublishReadings into both areas, measured against the floor that every call pays anyway:
// open, fstat, map, unmap and close of each of the two areas. Prints the ratio of the medians.
#include "acquisition/channels.h"
#include "publication/peer_layout.h"
#include "publication/publisher.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The two areas as their owners would make them, under names of this run; removed at exit.
struct BenchAreas {
    std::string companion = "quelmor-bench-" + std::to_string(getpid()) + "-companion";
    std::string mbm = "quelmor-bench-" + std::to_string(getpid()) + "-mbm";

    BenchAreas() {
        Create(companion, CompanionAreaSize);
        Create(mbm, MbmAreaSize);
    }
    ~BenchAreas() {
        shm_unlink(("/" + companion).c_str());
        shm_unlink(("/" + mbm).c_str());
    }
    static void Create(const std::string& name, std::size_t size) {
        const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            throw std::runtime_error("cannot create area " + name);
        }
        close(fd);
    }
};

BenchAreas& Areas() {
    static BenchAreas areas;
    return areas;
}

// Four active channels with readings, the usual state while measuring.
void ChannelsWithReadings() {
    ResetAcquisitionState();
    InitChannels();
    for (int n = 1; n <= ChannelCount; ++n) {
        TSensorChannel& ch = Channels[n];
        ch.Active = true;
        ch.MBM = static_cast<std::uint8_t>(n);
        ch.Temp = 20.25 + n;
        ch.TMin = 18.5 + n;
        ch.TMax = 24.75 + n;
        ch.Count = 1000 + n;
        ch.Total = 21.3 * ch.Count;
    }
}

void BM_PublishReadings(benchmark::State& state) {
    ChannelsWithReadings();
    const Publisher publisher(Areas().companion, Areas().mbm);
    for (auto _ : state) {
        publisher.PublishReadings();
    }
}
BENCHMARK(BM_PublishReadings)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// One open + fstat + mmap + munmap + close; with `touch`, one byte of the view is written in
// between, which costs a page fault and the teardown of a present page.
void OpenMapRelease(const std::string& object, std::size_t touch = 0) {
    const int fd = shm_open(object.c_str(), O_RDWR, 0);
    struct stat st {};
    fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    benchmark::DoNotOptimize(view);
    if (touch != 0) {
        static_cast<volatile unsigned char*>(view)[touch] = 1;
    }
    munmap(view, size);
    close(fd);
}

// The floor: the two open + fstat + mmap + munmap + close sequences, nothing written.
void BM_Floor(benchmark::State& state) {
    const std::string companion = "/" + Areas().companion;
    const std::string mbm = "/" + Areas().mbm;
    for (auto _ : state) {
        OpenMapRelease(companion);
        OpenMapRelease(mbm);
    }
}
BENCHMARK(BM_Floor)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// The same with one byte written into each view (slot 2, the type byte of sensor 1): the least
// that any writer through a mapping pays. The gap to BM_Floor is the host's page handling.
void BM_FloorTouchingEachArea(benchmark::State& state) {
    const std::string companion = "/" + Areas().companion;
    const std::string mbm = "/" + Areas().mbm;
    for (auto _ : state) {
        OpenMapRelease(companion, CompanionSlotOffset(2));
        OpenMapRelease(mbm, MbmEntryOffset(1));
    }
}
BENCHMARK(BM_FloorTouchingEachArea)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// The byte layouts alone, into memory: what the publication adds on top of the host.
void BM_WriteLayouts(benchmark::State& state) {
    ChannelsWithReadings();
    std::vector<unsigned char> companion(CompanionAreaSize), mbm(MbmAreaSize);
    for (auto _ : state) {
        WriteCompanionSlots(companion, Channels);
        WriteMbmEntries(mbm, Channels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteLayouts);

// Keeps the console output and remembers each benchmark's median (or its only run).
class RatioReporter : public benchmark::ConsoleReporter {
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

} // namespace

int main(int argc, char** argv) {
    // Repetitions of the two timed benchmarks alternate, so that drift of a shared machine
    // falls on both alike; a flag on the command line still overrides.
    std::vector<char*> args{argv[0]};
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave.data());
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double publish = reporter.Time("BM_PublishReadings");
    const double floor = reporter.Time("BM_Floor");
    const double touching = reporter.Time("BM_FloorTouchingEachArea");
    if (publish > 0 && floor > 0) {
        std::printf("\nPublishReadings %.0f ns, floor %.0f ns: %.3f x the floor (target 1.5)\n",
                    publish, floor, publish / floor);
    }
    if (publish > 0 && touching > 0) {
        std::printf("PublishReadings %.0f ns, floor with one byte written per area %.0f ns: "
                    "%.3f x\n",
                    publish, touching, publish / touching);
    }
    return 0;
}
