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
#include "core/publication/own_area.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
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

// Adds printf-formatted text to out.
void Add(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    longer.pop_back();
    out += longer;
}

// The area's bytes now; reports on the text form when it is not there.
std::optional<std::vector<unsigned char>> Read(std::string& out, const OwnedArea& area,
                                               const char* label, bool text) {
    std::string error;
    auto bytes = ReadArea(area.name(), &error);
    if (!bytes) {
        if (text) {
            Add(out, "%s \"%s\": not available (%s)\n", label, area.name().c_str(),
                error.empty() ? "No such file or directory" : error.c_str());
        }
    } else if (text) {
        Add(out, "%s \"%s\": %zu bytes%s%s\n", label, area.name().c_str(), bytes->size(), SizeNote,
            area.created() ? ", created by this reader" : "");
    }
    return bytes;
}

// The text form is for people: numbers to the precision they have, an average to a tenth.
void ShowRecords(std::string& out, const std::vector<SensorRecord>& records) {
    for (const SensorRecord& r : records) {
        const auto average = r.average();
        Add(out, "  sensor %2d: current %s, lowest %s, highest %s, count %d, total %s%s%s\n",
            r.sensor, ReadableNumber(r.current).c_str(), ReadableNumber(r.lowest).c_str(),
            ReadableNumber(r.highest).c_str(), r.count,
            ReadableNumber(static_cast<double>(r.total)).c_str(), average ? ", average " : "",
            average ? ReadableNumber(*average).c_str() : "");
    }
    if (records.empty()) {
        out += "  no sensor record with type byte 1\n";
    }
}

void ShowCompanion(std::string& out, std::span<const unsigned char> area) {
    const std::vector<double> slots = DecodeCompanion(area);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        Add(out, "  slot %2zu: %s\n", k + 1, ReadableNumber(slots[k]).c_str());
    }
}

enum class Format { Text, Csv, Json, Prom };
constexpr std::string_view FormatNames[] = {"text", "csv", "json", "prom"};

// One print's text.
std::string Render(Format format, const std::string& own, const OwnedArea& mbm,
                   const OwnedArea& companion, bool first) {
    std::string out;
    const bool text = format == Format::Text;
    if (text && !first) {
        out += "\n";
    }
    const SensorReadings readings = ReadSensors(own, mbm.name());
    if (text && !own.empty()) {
        Add(out, "Quelmor's own area \"%s\": %s\n", own.c_str(),
            readings.source == ReadingSource::Own
                ? "live, the sensors in tenths of a degree"
                : (readings.ownStatus + ", the sensors from the MBM area").c_str());
    }
    if (text && readings.source == ReadingSource::Own) {
        ShowRecords(out, readings.records);
    }
    const auto mbmBytes = Read(out, mbm, "MBM area", text);
    if (text && mbmBytes && readings.source != ReadingSource::Own) {
        ShowRecords(out, DecodeMbm(*mbmBytes));
    }
    const auto companionBytes = Read(out, companion, "companion area", text);
    if (text) {
        if (companionBytes) {
            ShowCompanion(out, *companionBytes);
        }
        return out;
    }
    const auto now = std::chrono::system_clock::now();
    const std::vector<SensorRecord>& records = readings.records;
    const std::vector<double> slots =
        companionBytes ? DecodeCompanion(*companionBytes) : std::vector<double>{};
    switch (format) {
    case Format::Csv:
        if (first) {
            out += std::string(CsvHeader) + "\n";
        }
        out += CsvRows(now, records);
        break;
    case Format::Json:
        out += JsonLine(now, records, slots);
        break;
    case Format::Prom:
        // A scrape's worth each time, separated by an empty line.
        if (!first) {
            out += '\n';
        }
        out += PrometheusText(records, slots);
        break;
    case Format::Text:
        break;
    }
    return out;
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
// prints and while a print waits for its reader, so that the areas get removed.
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
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        m_fd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
        if (m_fd < 0) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot take stop signals: %s\n",
                         std::strerror(errno));
            return false;
        }
        // A reader that goes away is the end of the output, not of the process by a signal.
        signal(SIGPIPE, SIG_IGN);
#endif
        return true;
    }

#ifdef _WIN32
    // Waits `seconds` (0.1 to a day); true when a request came meanwhile.
    bool WaitFor(double seconds) {
        const auto pause = static_cast<DWORD>(seconds * 1000.0 + 0.5);
        return WaitForSingleObject(g_stop, pause) != WAIT_TIMEOUT;
    }
#else
    // Readable while a request is pending.
    int descriptor() const {
        return m_fd;
    }

private:
    int m_fd = -1;
#endif
};

// Where the prints go. On POSIX a thread of its own writes them, so that a reader of the output
// that stops reading (a full pipe, a stopped terminal) never keeps a stop request waiting: the
// main thread waits for the write and for the request at once.
class Output {
public:
    enum class Result { Written, Closed, Stopped };

#ifdef _WIN32
    bool Start() {
        return true;
    }
    Result Write(const std::string& text, StopRequests&) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return Result::Written;
    }
    // Waits `seconds` before the next print: Written when the time is up.
    Result Wait(double seconds, StopRequests& stop) {
        return stop.WaitFor(seconds) ? Result::Stopped : Result::Written;
    }
#else
    // Waits `seconds` before the next print: Written when the time is up, Stopped on a stop
    // request, Closed as soon as the output's reader has gone (a print may have nothing to
    // write, so the output is watched, not only written).
    Result Wait(double seconds, StopRequests& stop) {
        pollfd events[] = {{stop.descriptor(), POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Result::Written;
            }
            const int ready = poll(events, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                return Result::Written;
            }
            if (events[0].revents != 0) {
                return Result::Stopped;
            }
            if ((events[1].revents & POLLERR) != 0) {
                return Result::Closed; // a pipe whose reader has closed it
            }
            if (events[1].revents != 0) {
                events[1].fd = -1; // anything else is for the writes to find out
            }
        }
    }

    // False when the thread cannot be had (said on stderr).
    bool Start() {
        m_state = std::make_shared<State>();
        m_state->done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_state->done < 0) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot make an event: %s\n",
                         std::strerror(errno));
            return false;
        }
        try {
            // Left to itself: at the end it may still sit in a write that nobody takes.
            std::thread(Run, m_state).detach();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot start the output thread: %s\n",
                         e.what());
            return false;
        }
        return true;
    }

    // Writes the text whole, unless the output is closed or a stop request comes first.
    Result Write(std::string text, StopRequests& stop) {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->text = std::move(text);
            m_state->pending = true;
        }
        m_state->changed.notify_one();
        pollfd events[] = {{stop.descriptor(), POLLIN, 0}, {m_state->done, POLLIN, 0}};
        for (;;) {
            if (poll(events, 2, -1) < 0 && errno != EINTR) {
                return Result::Stopped;
            }
            if (events[0].revents != 0) {
                return Result::Stopped;
            }
            if (events[1].revents != 0) {
                std::uint64_t count = 0;
                while (read(m_state->done, &count, sizeof count) < 0 && errno == EINTR) {
                }
                const std::lock_guard lock(m_state->mutex);
                return m_state->closed ? Result::Closed : Result::Written;
            }
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        bool pending = false;
        bool closed = false;
        int done = -1;
    };

    static void Run(std::shared_ptr<State> state) {
        for (;;) {
            std::string text;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->pending; });
                text = std::move(state->text);
                state->pending = false;
            }
            bool closed = false;
            for (std::size_t at = 0; at < text.size() && !closed;) {
                const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
                if (n > 0) {
                    at += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    closed = true; // EPIPE, or any other end of the output
                }
            }
            {
                const std::lock_guard lock(state->mutex);
                state->closed = state->closed || closed;
            }
            const std::uint64_t one = 1;
            while (::write(state->done, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    std::shared_ptr<State> m_state;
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

    Output output;
    if (!output.Start()) {
        return 1;
    }
    for (bool first = true;; first = false) {
        const Output::Result result =
            output.Write(Render(args.format, args.ownName, mbm, companion, first), stop);
        if (result == Output::Result::Closed) {
            // Whoever read the output has all they wanted (`| head -1`): a normal end.
            return 0;
        }
        if (result == Output::Result::Stopped || args.once) {
            break;
        }
        const Output::Result waited = output.Wait(args.interval, stop);
        if (waited == Output::Result::Closed) {
            return 0;
        }
        if (waited == Output::Result::Stopped) {
            break;
        }
    }
    return mbmReady && companionReady ? 0 : 1;
}
