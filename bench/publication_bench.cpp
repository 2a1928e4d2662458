// One PublishReadings into both areas (four channels with readings: one write into the companion
// area, twelve into the monitor's), measured in the same run against two floors: the two open,
// fstat, map, unmap and close sequences of a publication that finds and maps both areas afresh,
// and the two looks at the areas' names (one stat each) that a publication keeping its mappings
// cannot do without. Prints the ratios of the medians.
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"

#include "support/bench_areas.h"
#include "support/bench_readings.h"
#include "support/ratio_reporter.h"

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

PeerAreas& Areas() {
    static PeerAreas areas("bench");
    return areas;
}

void BM_PublishReadings(benchmark::State& state) {
    ChannelsWithReadings();
    const Publisher publisher(Areas().companion, Areas().mbm);
    for (auto _ : state) {
        publisher.PublishReadings();
    }
}
BENCHMARK(BM_PublishReadings)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// The call after a completed burst: every channel's values differ from what the areas hold.
void BM_PublishNewReadings(benchmark::State& state) {
    ChannelsWithReadings();
    const Publisher publisher(Areas().companion, Areas().mbm);
    for (auto _ : state) {
        NewReadings();
        publisher.PublishReadings();
    }
}
BENCHMARK(BM_PublishNewReadings)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// One open + fstat + mmap + munmap + close, nothing written.
void OpenMapRelease(const std::string& object) {
    const int fd = shm_open(object.c_str(), O_RDWR, 0);
    struct stat st {};
    fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    benchmark::DoNotOptimize(view);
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

// The least a publication that keeps its mappings must do: look at each name once (a stat that
// does not follow a link), so that a removal, replacement, resize or change of access shows.
void BM_NameLooks(benchmark::State& state) {
    const std::string companion = "/dev/shm/" + Areas().companion;
    const std::string mbm = "/dev/shm/" + Areas().mbm;
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(fstatat(AT_FDCWD, companion.c_str(), &st, AT_SYMLINK_NOFOLLOW));
        benchmark::DoNotOptimize(fstatat(AT_FDCWD, mbm.c_str(), &st, AT_SYMLINK_NOFOLLOW));
    }
}
BENCHMARK(BM_NameLooks)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// The byte layouts alone, into memory: what the publication adds on top of the host.
void BM_WriteLayouts(benchmark::State& state) {
    ChannelsWithReadings();
    std::vector<unsigned char> companion(CompanionAreaSize), mbm(MbmAreaSize);
    SpanSink companionSink(companion), mbmSink(mbm);
    for (auto _ : state) {
        WriteCompanionSlots(companionSink, Channels);
        WriteMbmEntries(mbmSink, Channels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteLayouts);

} // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!RunInterleaved(argc, argv, reporter)) {
        return 1;
    }

    const double publish = reporter.Time("BM_PublishReadings");
    const double fresh = reporter.Time("BM_PublishNewReadings");
    const double floor = reporter.Time("BM_Floor");
    const double looks = reporter.Time("BM_NameLooks");
    if (publish > 0 && fresh > 0 && floor > 0 && looks > 0) {
        std::printf("\nPublishReadings %.0f ns: %.3f x the two name looks (%.0f ns, target 1.5), "
                    "%.3f x finding and mapping both areas afresh (%.0f ns)\n",
                    publish, publish / looks, looks, publish / floor, floor);
        std::printf("PublishReadings after a burst (all values new) %.0f ns: %.3f x the looks, "
                    "%.3f x afresh\n",
                    fresh, fresh / looks, fresh / floor);
    }
    return 0;
}
