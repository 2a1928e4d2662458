// quelmor-peer-reader: stands in for the hardware monitor and the companion program. It creates
// their two shared areas the way the owners do, shows what Quelmor publishes into them, and
// removes the areas it created when it ends. An area that already exists (its real owner is
// running, or a test made it) is only read, and left in place.
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "peer_areas.h"
#include "reading_format.h"
#include "sensor_readings.h"

#ifndef _WIN32
#include "platform/own_area.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Usage =
    "Usage: quelmor-peer-reader [--once] [--format text|csv|json|prom] [--interval SECONDS]\n"
    "                           [--mbm NAME] [--companion NAME] [--readings NAME]\n"
    "\n"
    "Plays the part of the hardware monitor and of the companion program for Quelmor:\n"
    "creates their shared areas (the monitor's \"$M$B$M$5$S$D$\", 8488 bytes with the sensor\n"
    "records zeroed; the companion's \"$Dravent2$\", ten slots of -255), shows what is\n"
    "published there, and removes the areas it created when it ends. An area that already\n"
    "exists is read as it is and left in place.\n"
    "\n"
    "  --once            print once and end (default: until Ctrl+C or SIGTERM)\n"
    "  --format FORMAT   text (default); csv: time,sensor,current,lowest,highest,count,average\n"
    "                    after one header line; json: one object per line; prom: Prometheus\n"
    "                    text exposition. Empty (csv) or null (json) means no temperature.\n"
    "  --interval SECONDS  time between two prints, 0.1 to 86400 (default 1)\n"
    "  --mbm NAME        name of the monitor's area (default \"$M$B$M$5$S$D$\")\n"
    "  --companion NAME  name of the companion's area (default \"$Dravent2$\")\n"
    "  --readings NAME   name of Quelmor's own readings area (Linux; default\n"
    "                    \"quelmor-readings-\" and the user id)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "While Quelmor runs on Linux its own readings area gives every temperature in tenths\n"
    "and more; the sensors are then read from there, otherwise from the monitor's area,\n"
    "and the text form says which.\n"
    "Shown per sensor record with type byte 1: current, lowest, highest, count, total and,\n"
    "once there is a count, the average (total / count) to a tenth of a degree; then the\n"
    "companion's ten slots. -255 means no temperature. The csv, json and prom formats give\n"
    "every number in full.\n";

#ifdef _WIN32
// The view of a file mapping comes in whole pages: its size is the area's, rounded up.
constexpr const char* SizeNote = " (whole pages)";

// Ctrl+C, Ctrl+Break or closing the console end the reader between two prints, so that the
// areas it created go away.
HANDLE g_stop = nullptr;

BOOL WINAPI OnStop(DWORD) {
    SetEvent(g_stop);
    return TRUE;
}
#else
constexpr const char* SizeNote = "";
#endif

// The area's bytes now; reports on the text form when it is not there.
std::optional<std::vector<unsigned char>> Read(const OwnedArea& area, const char* label,
                                               bool text) {
    std::string error;
    auto bytes = ReadArea(area.name(), &error);
    if (!bytes) {
        if (text) {
            std::printf("%s \"%s\": not available (%s)\n", label, area.name().c_str(),
                        error.empty() ? "No such file or directory" : error.c_str());
        }
    } else if (text) {
        std::printf("%s \"%s\": %zu bytes%s%s\n", label, area.name().c_str(), bytes->size(),
                    SizeNote, area.created() ? ", created by this reader" : "");
    }
    return bytes;
}

// The text form is for people: numbers to the precision they have, an average to a tenth.
void ShowRecords(const std::vector<SensorRecord>& records) {
    for (const SensorRecord& r : records) {
        const auto average = r.average();
        std::printf("  sensor %2d: current %s, lowest %s, highest %s, count %d, total %s%s%s\n",
                    r.sensor, ReadableNumber(r.current).c_str(), ReadableNumber(r.lowest).c_str(),
                    ReadableNumber(r.highest).c_str(), r.count,
                    ReadableNumber(static_cast<double>(r.total)).c_str(),
                    average ? ", average " : "", average ? ReadableNumber(*average).c_str() : "");
    }
    if (records.empty()) {
        std::printf("  no sensor record with type byte 1\n");
    }
}

void ShowCompanion(std::span<const unsigned char> area) {
    const std::vector<double> slots = DecodeCompanion(area);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        std::printf("  slot %2zu: %s\n", k + 1, ReadableNumber(slots[k]).c_str());
    }
}

enum class Format { Text, Csv, Json, Prom };
constexpr std::string_view FormatNames[] = {"text", "csv", "json", "prom"};

void Print(Format format, const std::string& own, const OwnedArea& mbm, const OwnedArea& companion,
           bool first) {
    const bool text = format == Format::Text;
    if (text && !first) {
        std::printf("\n");
    }
    const SensorReadings readings = ReadSensors(own, mbm.name());
    if (text && !own.empty()) {
        std::printf("Quelmor's own area \"%s\": %s\n", own.c_str(),
                    readings.source == ReadingSource::Own
                        ? "live, the sensors in tenths of a degree"
                        : (readings.ownStatus + ", the sensors from the MBM area").c_str());
    }
    if (text && readings.source == ReadingSource::Own) {
        ShowRecords(readings.records);
    }
    const auto mbmBytes = Read(mbm, "MBM area", text);
    if (text && mbmBytes && readings.source != ReadingSource::Own) {
        ShowRecords(DecodeMbm(*mbmBytes));
    }
    const auto companionBytes = Read(companion, "companion area", text);
    if (text) {
        if (companionBytes) {
            ShowCompanion(*companionBytes);
        }
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::vector<SensorRecord>& records = readings.records;
    const std::vector<double> slots =
        companionBytes ? DecodeCompanion(*companionBytes) : std::vector<double>{};
    switch (format) {
    case Format::Csv:
        if (first) {
            std::printf("%s\n", CsvHeader);
        }
        std::fputs(CsvRows(now, records).c_str(), stdout);
        break;
    case Format::Json:
        std::fputs(JsonLine(now, records, slots).c_str(), stdout);
        break;
    case Format::Prom:
        // A scrape's worth each time, separated by an empty line.
        std::printf("%s%s", first ? "" : "\n", PrometheusText(records, slots).c_str());
        break;
    case Format::Text:
        break;
    }
}

// What the command line asks for.
struct Arguments {
    bool once = false;
    Format format = Format::Text;
    double interval = 1.0;
    std::string mbmName = MbmAreaName;
    std::string companionName = CompanionAreaName;
#ifdef _WIN32
    std::string ownName; // Quelmor publishes no readings area of its own on Windows
#else
    std::string ownName = DefaultOwnAreaName();
#endif
};

// Reads the command line into `args`; gives the exit code when the reader ends here (help,
// version, or a mistake, said on stderr with the usage).
std::optional<int> ParseArguments(int argc, char** argv, Arguments& args) {
    const auto refuse = [](const char* what, const char* arg) {
        std::fprintf(stderr, "quelmor-peer-reader: %s \"%s\"\n\n%s", what, arg, Usage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("quelmor-peer-reader %s\n", QUELMOR_VERSION);
            return 0;
        } else if (arg == "--once") {
            args.once = true;
        } else if (arg == "--format" && i + 1 < argc) {
            const std::string_view name = argv[++i];
            const auto known = std::find(std::begin(FormatNames), std::end(FormatNames), name);
            if (known == std::end(FormatNames)) {
                return refuse("unknown format", argv[i]);
            }
            args.format = static_cast<Format>(known - std::begin(FormatNames));
        } else if (arg == "--interval" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            double seconds = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size() || !(seconds >= 0.1) ||
                seconds > 86400) {
                return refuse("bad interval", argv[i]);
            }
            args.interval = seconds;
        } else if (arg == "--readings" && i + 1 < argc) {
            args.ownName = argv[++i];
        } else if ((arg == "--mbm" || arg == "--companion") && i + 1 < argc) {
            (arg == "--mbm" ? args.mbmName : args.companionName) = argv[++i];
        } else {
            return refuse("unknown argument", argv[i]);
        }
    }
    return std::nullopt;
}

// The requests to end the reader (Ctrl+C; on POSIX also SIGTERM and SIGHUP), taken between two
// prints so that the areas get removed.
class StopRequests {
public:
    // False when they cannot be taken (said on stderr).
    bool Install() {
#ifdef _WIN32
        // Without the event the wait between prints would not wait. Without the handler a
        // Ctrl+C ends the process at once, and its areas still go with its handles.
        g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (g_stop == nullptr) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot make the stop event: error %lu\n",
                         GetLastError());
            return false;
        }
        SetConsoleCtrlHandler(OnStop, TRUE);
#else
        sigemptyset(&m_stops);
        sigaddset(&m_stops, SIGINT);
        sigaddset(&m_stops, SIGTERM);
        sigaddset(&m_stops, SIGHUP);
        sigprocmask(SIG_BLOCK, &m_stops, nullptr);
#endif
        return true;
    }

    // Waits `seconds` (0.1 to a day); true when a request came meanwhile.
    bool WaitFor(double seconds) {
#ifdef _WIN32
        const auto pause = static_cast<DWORD>(seconds * 1000.0 + 0.5);
        return WaitForSingleObject(g_stop, pause) != WAIT_TIMEOUT;
#else
        const auto whole = static_cast<long>(seconds);
        const timespec pause{whole,
                             static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
        return sigtimedwait(&m_stops, nullptr, &pause) > 0;
#endif
    }

private:
#ifndef _WIN32
    sigset_t m_stops{};
#endif
};

// Makes the area as its owner would when it does not exist; false (said on stderr) when it can
// be neither made nor found.
bool MakeArea(OwnedArea& area, const char* label, std::size_t size,
              void (*layOut)(std::span<unsigned char>)) {
    if (area.CreateOrFind(size, layOut) == OwnedArea::Outcome::Failed) {
        std::fprintf(stderr, "quelmor-peer-reader: %s \"%s\": %s\n", label, area.name().c_str(),
                     area.error().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const std::optional<int> code = ParseArguments(argc, argv, args)) {
        return *code;
    }
    StopRequests stop;
    if (!stop.Install()) {
        return 1;
    }

    OwnedArea mbm(args.mbmName);
    OwnedArea companion(args.companionName);
    const bool mbmReady = MakeArea(mbm, "MBM area", MbmAreaSize, LayOutMbmArea);
    const bool companionReady =
        MakeArea(companion, "companion area", CompanionAreaSize, LayOutCompanionArea);

    for (bool first = true;; first = false) {
        Print(args.format, args.ownName, mbm, companion, first);
        std::fflush(stdout);
        if (args.once || stop.WaitFor(args.interval)) {
            break;
        }
    }
    return mbmReady && companionReady ? 0 : 1;
}
