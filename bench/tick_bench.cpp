// One full sample tick as the program runs it: the joystick read through the evdev source (two
// axis ioctls, see bench_joystick.h), the burst sums, ProcessReadings with its conversion every
// 50th tick, PublishReadings into both peer areas, the label texts and the working-set trim.
// Measured in the same run against the floor of the same host calls alone: the two axis ioctls, a
// look at each area's name (the one stat a publication into kept mappings makes) and malloc_trim.
// Prints the ratio of the medians.
#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "platform/working_set.h"
#include "support/bench_areas.h"
#include "support/bench_joystick.h"
#include "support/cycle_doubles.h"
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Everything a tick needs, made once: two joysticks, both peer areas, four channels.
struct Rig {
    PeerAreas areas{"tick-bench"};
    BenchJoystick joysticks;
    IJoystick& joystick = joysticks.joystick;
    int nullDevice = open("/dev/null", O_RDONLY | O_CLOEXEC);

    Rig() { FourActiveThermistors(); }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_SampleTick(benchmark::State& state) {
    Rig& rig = TheRig();
    BenchTimer t1, t2;
    SinkLabels labels;
    const Publisher publisher(rig.areas.companion, rig.areas.mbm);
    SamplingCycle cycle(rig.joystick, t1, t2, labels,
                        SamplingCycle::Hooks{[&] { publisher.PublishReadings(); }, TrimWorkingSet});
    for (auto _ : state) {
        cycle.tmrReadVal1Timer(); // a burst completes every 50th tick
    }
    state.counters["temp"] = Channels[1].Temp;
}
BENCHMARK(BM_SampleTick)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

// The host calls of a tick whose values repeat the last ones, with nothing around them.
void BM_Floor(benchmark::State& state) {
    Rig& rig = TheRig();
    const std::string companion = "/dev/shm/" + rig.areas.companion;
    const std::string mbm = "/dev/shm/" + rig.areas.mbm;
    for (auto _ : state) {
        for (const int code : {ABS_X, ABS_Y}) {
            input_absinfo abs{};
            benchmark::DoNotOptimize(ioctl(rig.nullDevice, EVIOCGABS(code), &abs));
        }
        for (const std::string* name : {&companion, &mbm}) {
            struct stat st {};
            benchmark::DoNotOptimize(fstatat(AT_FDCWD, name->c_str(), &st, AT_SYMLINK_NOFOLLOW));
        }
        TrimWorkingSet();
    }
}
BENCHMARK(BM_Floor)->Repetitions(15)->MinTime(0.2)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    const double tick = reporter.Time("BM_SampleTick");
    const double floor = reporter.Time("BM_Floor");
    if (tick > 0 && floor > 0) {
        std::printf("\nSample tick %.0f ns, floor %.0f ns: %.3f x the floor (target 2)\n", tick,
                    floor, tick / floor);
    }
    return 0;
}
