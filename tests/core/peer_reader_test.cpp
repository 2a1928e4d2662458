// The peer reader run against areas that the publisher has written: what it shows, the areas it
// makes and removes, its formats for scripts and its interval.
#include "core/publication/own_area.h"
#include "support/area_blockers.h"
#include "support/publication_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

// ---------------------------------------------------------------------------------------------
// The peer reader

#ifdef QUELMOR_PEER_READER

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of its stdout
};

Child Start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY); // usage texts on errors stay out of the log
        dup2(quiet, STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(QUELMOR_PEER_READER)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // Never this user's own readings area, which a Quelmor running meanwhile may publish.
        static std::string readings = "--readings";
        static std::string absent = UniqueAreaName("readings-absent");
        if (std::find(args.begin(), args.end(), readings) == args.end()) {
            argv.push_back(readings.data());
            argv.push_back(absent.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Reads the child's output until it ends or until every one of `until` has appeared (with a
// time limit).
std::string ReadOutput(const Child& child, const std::vector<std::string>& until = {},
                       std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    auto seenAll = [&] {
        return !until.empty() && std::all_of(until.begin(), until.end(), [&](const auto& s) {
            return out.find(s) != std::string::npos;
        });
    };
    while (!seenAll()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{child.out, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

int Finish(Child& child) {
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::pair<int, std::string> RunReader(const std::vector<std::string>& args) {
    Child child = Start(args);
    std::string out = ReadOutput(child);
    return {Finish(child), out};
}

TEST_F(PublicationTest, PeerReaderShowsWhatWasPublished) {
    MakeAreas(80, MbmFullSize);
    std::fill(mbm->bytes().begin(), mbm->bytes().end(), 0); // sensor records zeroed
    SetChannel(1, 1, 21.7, 19.2, 24.6, 12, 260.4);
    SetChannel(2, 32, -10.5, -12.0, -9.0, 3, -31.5);
    SetChannel(3, 10, 35.5, 35.0, 36.0, 1, 35.5);
    Publish();

    const auto [code, out] = RunReader({"--once", "--mbm", mbmName, "--companion", companionName});
    EXPECT_EQ(code, 0);
    // For people the average is shown to a tenth; the forms for scripts give it in full.
    EXPECT_NE(out.find("sensor  1: current 22, lowest 19, highest 25, count 12, total 260, "
                       "average 21.7\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sensor 32: current -10, lowest -12, highest -9, count 3, total -32, "
                       "average -10.7\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sensor 10: current 36, lowest 35, highest 36, count 1, total 36, "
                       "average 36\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("slot  1: 22\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slot  2: -255\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slot 10: 36\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("created by this reader"), std::string::npos) << out;
    EXPECT_TRUE(AreaExists(mbmName)) << "the reader removes only areas it created";
    EXPECT_TRUE(AreaExists(companionName));
    const std::string csv =
        RunReader({"--once", "--format", "csv", "--mbm", mbmName, "--companion", companionName})
            .second;
    EXPECT_NE(csv.find("Z,1,22,19,25,12,21.666666666666668\n"), std::string::npos) << csv;
}

// While Quelmor's own readings area has a live publisher, the sensors come from there, in
// tenths, and the reader says so; without one, from the monitor's area, and it says why.
TEST_F(PublicationTest, PeerReaderReadsTenthsFromQuelmorsOwnAreaAndSaysSo) {
    MakeAreas(80, MbmFullSize);
    std::fill(mbm->bytes().begin(), mbm->bytes().end(), 0);
    SetChannel(1, 4, 22.34, 21.82, 22.46, 4, 89.2);
    Publish();
    const std::string readings = UniqueAreaName("readings");
    const std::vector<std::string> text{"--once",      "--mbm",      mbmName, "--companion",
                                        companionName, "--readings", readings};
    {
        OwnAreaPublication publication(readings);
        ASSERT_EQ(publication.state(), OwnAreaPublication::State::Publishing);
        publication.Publish(Channels);
        const auto [code, out] = RunReader(text);
        EXPECT_EQ(code, 0);
        EXPECT_NE(out.find("Quelmor's own area \"" + readings +
                           "\": live, the sensors in tenths of a degree\n"
                           "  sensor  4: current 22.3, lowest 21.8, highest 22.5, count 4, total "
                           "89.2, average 22.3\n"),
                  std::string::npos)
            << out;
        std::vector<std::string> csv = text;
        csv.insert(csv.end(), {"--format", "csv"});
        const std::string rows = RunReader(csv).second;
        EXPECT_NE(rows.find("Z,4,22.34,21.82,22.46,4,"), std::string::npos) << rows;
    }
    const auto [code, out] = RunReader(text);
    EXPECT_NE(out.find("Quelmor's own area \"" + readings +
                       "\": not there, the sensors from the MBM area\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("sensor  4: current 22, lowest 22, highest 22, count 4, total 89"),
              std::string::npos)
        << out;
}

// The user's way: the reader makes the areas, Quelmor publishes into them, the reader shows it
// at its next print and removes its areas when it is stopped.
TEST_F(PublicationTest, PeerReaderMakesItsAreasAndRemovesThemWhenStopped) {
    Child reader = Start({"--mbm", mbmName, "--companion", companionName});
    const std::string first = ReadOutput(reader, {"slot 10: -255\n"});
    ASSERT_NE(first.find("slot 10: -255\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\"" + mbmName + "\": 8488 bytes, created by this reader"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("no sensor record with type byte 1"), std::string::npos) << first;
    ASSERT_EQ(AreaSize(mbmName), 8488u);
    ASSERT_EQ(AreaSize(companionName), 80u);

    SetChannel(4, 6, 19.5, 18.0, 20.0, 9, 171.5);
    Publish();
    const std::string sensorLine =
        "sensor  6: current 20, lowest 18, highest 20, count 9, total 172, average 19.1\n";
    const std::string later = ReadOutput(reader, {sensorLine, "slot  6: 20\n"});
    EXPECT_NE(later.find(sensorLine), std::string::npos) << later;
    EXPECT_NE(later.find("slot  6: 20\n"), std::string::npos) << later;

    kill(reader.pid, SIGTERM);
    EXPECT_EQ(Finish(reader), 0);
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));
}

TEST_F(PublicationTest, PeerReaderOnceRemovesItsAreasAndTellsItsUse) {
    const auto [code, out] = RunReader({"--once", "--mbm", mbmName, "--companion", companionName});
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("slot  1: -255\n"), std::string::npos) << out;
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));

    const auto [helpCode, help] = RunReader({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_EQ(help.rfind("Usage: quelmor-peer-reader", 0), 0u) << help;
    EXPECT_EQ(RunReader({"--bogus"}).first, 2);
}

// The forms for scripts carry the same values; a sensor without a temperature shows as an
// empty CSV field, a JSON null and a left-out gauge (its count still counted).
TEST_F(PublicationTest, PeerReaderFormatsForScripts) {
    MakeAreas(80, MbmFullSize);
    std::fill(mbm->bytes().begin(), mbm->bytes().end(), 0);
    SetChannel(1, 3, 21.7, 19.2, 24.6, 4, 90.0);
    SetChannel(2, 7, NoValue, 18.0, 20.0, 2, 38.0);
    Publish();
    const std::vector<std::string> areas{"--once", "--mbm", mbmName, "--companion", companionName};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), areas.begin(), areas.end());
        return RunReader(more);
    };

    const auto [csvCode, csv] = with({"--format", "csv"});
    EXPECT_EQ(csvCode, 0);
    EXPECT_EQ(csv.rfind("time,sensor,current,lowest,highest,count,average\n", 0), 0u) << csv;
    EXPECT_NE(csv.find("Z,3,22,19,25,4,22.5\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Z,7,,18,20,2,19\n"), std::string::npos) << csv;

    const auto [jsonCode, json] = with({"--format", "json"});
    EXPECT_EQ(jsonCode, 0);
    EXPECT_NE(json.find("{\"sensor\":3,\"current\":22,\"lowest\":19,\"highest\":25,\"count\":4,"
                        "\"average\":22.5}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"sensor\":7,\"current\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"companion\":[null,null,22,null,null,null,null,null,null,null]}\n"),
              std::string::npos)
        << json;

    const auto [promCode, prom] = with({"--format", "prom"});
    EXPECT_EQ(promCode, 0);
    EXPECT_NE(prom.find("\nquelmor_temperature_celsius{sensor=\"3\"} 22\n"), std::string::npos)
        << prom;
    EXPECT_EQ(prom.find("quelmor_temperature_celsius{sensor=\"7\"}"), std::string::npos) << prom;
    EXPECT_NE(prom.find("\nquelmor_readings_total{sensor=\"7\"} 2\n"), std::string::npos) << prom;
    EXPECT_NE(prom.find("\nquelmor_companion_temperature_celsius{slot=\"3\"} 22\n"),
              std::string::npos)
        << prom;

    for (const char* bad : {"xml", ""}) {
        EXPECT_EQ(with({"--format", bad}).first, 2) << bad;
    }
    for (const char* bad : {"0", "-1", "abc", "1s", "100000", "nan"}) {
        EXPECT_EQ(with({"--interval", bad}).first, 2) << bad;
    }
}

// The child's end within `limit` after it was asked to end: its status, or -1 when it was still
// running (it is killed then).
int EndsWithin(Child& child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child.pid, SIGKILL);
            Finish(child);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A FIFO or a leased area under the companion's name would hold an open of it (and with it the
// reader, deaf to SIGTERM while the signal waits blocked for the pause between prints): each
// print says the area is not available, still shows the monitor's area, and SIGTERM ends the
// reader at once.
TEST_F(PublicationTest, PeerReaderNeverWaitsForWhatStandsUnderAName) {
    for (const auto kind : {AreaBlocker::Kind::Fifo, AreaBlocker::Kind::Lease}) {
        const bool fifo = kind == AreaBlocker::Kind::Fifo;
        SCOPED_TRACE(fifo ? "a FIFO" : "a leased area");
        companionName = UniqueAreaName("companion");
        mbm.emplace(mbmName, MbmFullSize, 0);
        SetChannel(1, 6, 19.5, 18.0, 20.0, 9, 171.5);
        Publish();
        const AreaBlocker blocker(kind, companionName);
        if (!blocker.ready()) {
            GTEST_SKIP() << blocker.why();
        }

        Child reader = Start({"--interval", "0.1", "--mbm", mbmName, "--companion", companionName});
        const std::string absent =
            "companion area \"" + companionName + "\": not available (" +
            (fifo ? "not a shared memory object" : "Resource temporarily unavailable") + ")\n";
        const std::string sensor = "sensor  6: current 20";
        const std::string first = ReadOutput(reader, {absent, sensor});
        // And again at the next print (a lease's break is under way by then).
        const std::string second = ReadOutput(reader, {absent, sensor});
        kill(reader.pid, SIGTERM);
        EXPECT_EQ(EndsWithin(reader, std::chrono::seconds(1)), 0) << "ended by SIGTERM";
        for (const std::string& out : {first, second}) {
            EXPECT_NE(out.find(absent), std::string::npos) << out;
            EXPECT_NE(out.find(sensor), std::string::npos) << out;
        }
        mbm.reset();
    }
}

// At a set interval the reader prints again and again until stopped.
TEST_F(PublicationTest, PeerReaderRepeatsAtItsInterval) {
    MakeAreas(80, MbmFullSize);
    Child reader = Start(
        {"--format", "json", "--interval", "0.2", "--mbm", mbmName, "--companion", companionName});
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    while (std::count(out.begin(), out.end(), '\n') < 4 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        out += ReadOutput(reader, {"\n"}, std::chrono::seconds(2));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    kill(reader.pid, SIGTERM);
    EXPECT_EQ(Finish(reader), 0);
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_LT(took, std::chrono::seconds(3)) << "four prints at 0.2 s";
}

// The reader's end, waited for at most `limit`: its exit code or 128 + signal, -1 when it was
// still running (it is killed then).
int WaitForEnd(const Child& child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whoever reads the output stops reading (a full pipe, a stopped terminal), or goes away
// (`| head -1`): a stop request still ends the reader at once, and a closed output ends it
// quietly; either way its areas are removed.
TEST_F(PublicationTest, PeerReaderEndsWhateverItsOutputDoes) {
    Child stalled = Start({"--interval", "0.1", "--mbm", mbmName, "--companion", companionName});
    fcntl(stalled.out, F_SETPIPE_SZ, 4096);
    for (int i = 0; i < 500 && !AreaExists(companionName); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(AreaExists(mbmName) && AreaExists(companionName));
    // A print (some 400 bytes) is written whole or not at all: the pipe is full once less room
    // is left than a print takes.
    int waiting = 0;
    for (int i = 0; i < 500 && waiting < 4096 - 512; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(stalled.out, FIONREAD, &waiting);
    }
    EXPECT_GE(waiting, 4096 - 512) << "the pipe is full";
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a print waits on it now
    kill(stalled.pid, SIGTERM);
    EXPECT_EQ(WaitForEnd(stalled, std::chrono::seconds(5)), 0);
    close(stalled.out);
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));

    Child headOne = Start(
        {"--format", "csv", "--interval", "0.1", "--mbm", mbmName, "--companion", companionName});
    const std::string first = ReadOutput(headOne, {"\n"});
    EXPECT_EQ(first.rfind("time,sensor,", 0), 0u) << first;
    close(headOne.out);
    EXPECT_EQ(WaitForEnd(headOne, std::chrono::seconds(5)), 0) << "no SIGPIPE, no error";
    EXPECT_FALSE(AreaExists(mbmName));
    EXPECT_FALSE(AreaExists(companionName));
}

#endif

} // namespace
