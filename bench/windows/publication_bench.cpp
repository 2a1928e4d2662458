// One PublishReadings into both areas under Windows (or wine), measured in the same run against
// the floor of two OpenFileMappingA, MapViewOfFile, UnmapViewOfFile and CloseHandle sequences
// with nothing written. Debian has no Google Benchmark built for MinGW, so this is a small
// harness of the same shape: each case runs for a fixed time per repetition, the repetitions
// of all cases are interleaved in a shuffled order (drift of a shared machine falls on a figure
// and its floor alike), and the medians are compared.
//
//   publication_bench [--repetitions N] [--min-time SECONDS]
#include "core/acquisition/channels.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "support/bench_readings.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The two peers' areas as their owners make them (full size, zeroed), held for the run.
class PeerAreas {
public:
    PeerAreas()
        : companion("quelmor-bench-" + std::to_string(GetCurrentProcessId()) + "-companion"),
          mbm("quelmor-bench-" + std::to_string(GetCurrentProcessId()) + "-mbm") {
        m_handles[0] = Create(companion, CompanionAreaSize);
        m_handles[1] = Create(mbm, MbmAreaSize);
    }
    ~PeerAreas() {
        for (HANDLE h : m_handles) {
            CloseHandle(h);
        }
    }
    PeerAreas(const PeerAreas&) = delete;
    PeerAreas& operator=(const PeerAreas&) = delete;

    const std::string companion;
    const std::string mbm;

private:
    static HANDLE Create(const std::string& name, std::size_t size) {
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(size), name.c_str());
        if (h == nullptr) {
            throw std::runtime_error("cannot create area " + name);
        }
        return h;
    }

    HANDLE m_handles[2];
};

volatile std::uintptr_t g_sink = 0;

// One open + map + unmap + close, nothing written.
void OpenMapRelease(const char* name) {
    HANDLE h = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    void* view = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0);
    g_sink = g_sink + reinterpret_cast<std::uintptr_t>(view);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

struct Case {
    std::string name;
    std::function<void()> setUp;
    std::function<void()> body;
    std::vector<double> nsPerCall;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

double Run(Case& c, double minSeconds) {
    using Clock = std::chrono::steady_clock;
    c.setUp();
    long long calls = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 16; ++i) {
            c.body();
        }
        calls += 16;
        now = Clock::now();
    } while (std::chrono::duration<double>(now - start).count() < minSeconds);
    return std::chrono::duration<double, std::nano>(now - start).count() /
           static_cast<double>(calls);
}

} // namespace

int main(int argc, char** argv) {
    int repetitions = 15;
    double minTime = 0.2;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--repetitions" && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--min-time" && i + 1 < argc) {
            minTime = std::max(0.001, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: publication_bench [--repetitions N] [--min-time S]\n");
            return 2;
        }
    }

    const PeerAreas areas;
    const Publisher publisher(areas.companion, areas.mbm);
    std::vector<Case> cases;
    cases.push_back(
        {"PublishReadings", ChannelsWithReadings, [&] { publisher.PublishReadings(); }, {}});
    cases.push_back({"PublishNewReadings",
                     ChannelsWithReadings,
                     [&] {
                         NewReadings();
                         publisher.PublishReadings();
                     },
                     {}});
    cases.push_back({"Floor",
                     [] {},
                     [&] {
                         OpenMapRelease(areas.companion.c_str());
                         OpenMapRelease(areas.mbm.c_str());
                     },
                     {}});

    std::mt19937 rng(std::random_device{}());
    std::vector<std::size_t> order(cases.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    for (int r = 0; r < repetitions; ++r) {
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t i : order) {
            cases[i].nsPerCall.push_back(Run(cases[i], minTime));
        }
    }

    std::printf("%-22s %12s %12s %12s  (%d repetitions of %.2f s, interleaved)\n", "Case",
                "median ns", "min ns", "max ns", repetitions, minTime);
    for (const Case& c : cases) {
        const auto [lo, hi] = std::minmax_element(c.nsPerCall.begin(), c.nsPerCall.end());
        std::printf("%-22s %12.0f %12.0f %12.0f\n", c.name.c_str(), Median(c.nsPerCall), *lo, *hi);
    }
    const double publish = Median(cases[0].nsPerCall);
    const double fresh = Median(cases[1].nsPerCall);
    const double floor = Median(cases[2].nsPerCall);
    std::printf("\nPublishReadings %.0f ns, floor %.0f ns: %.3f x the floor (target 1.5)\n",
                publish, floor, publish / floor);
    std::printf("PublishReadings after a burst (all values new) %.0f ns: %.3f x the floor\n", fresh,
                fresh / floor);
    return 0;
}
