// quelmor-monitor itself, offscreen: it makes both areas as their owners do when they are
// missing, reads what is published there into its log, leaves areas that others made, and
// removes its own when it is stopped.

#include "core/publication/peer_layout.h"
#include "metrics_export.h"
#include "monitor_support.h"
#include "peer_areas.h"
#include "support/area_blockers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

std::string Monitor() {
    return FindProgram({QUELMOR_MONITOR});
}

std::optional<std::vector<unsigned char>> Bytes(const std::string& name) {
    return ReadArea(name);
}

// Writes a sensor record into an area as the publisher would (it never creates one).
void Publish(const std::string& name, int n, double current, std::int32_t count) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    unsigned char record[MbmEntrySize] = {};
    record[MbmField::Type] = 1;
    const double lowest = current - 2, highest = current + 1;
    std::memcpy(record + MbmField::Current, &current, 8);
    std::memcpy(record + MbmField::Lowest, &lowest, 8);
    std::memcpy(record + MbmField::Highest, &highest, 8);
    std::memcpy(record + MbmField::Count, &count, 4);
    const Extended total = EncodeExtended(static_cast<std::int64_t>(current) * count);
    std::memcpy(record + MbmField::Total, total.data(), total.size());
    ASSERT_EQ(pwrite(fd, record, sizeof record, static_cast<off_t>(MbmEntryOffset(n))),
              static_cast<ssize_t>(sizeof record));
    close(fd);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Monitor().empty()) {
            GTEST_SKIP() << "quelmor-monitor was not built";
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The one-monitor rule's locks live here: apart from any monitor the user runs.
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("JOURNAL_STREAM");
    }
    void TearDown() override {
        shm_unlink(("/" + mbm).c_str());
        shm_unlink(("/" + companion).c_str());
    }

    std::vector<std::string> Args() {
        return {Monitor(), "--config",   config,   "--mbm",      mbm,  "--companion",
                companion, "--readings", readings, "--interval", "0.5"};
    }

    TempDir dir;
    std::string runtime = dir.file("run");
    std::string config = dir.file("monitor.conf");
    std::string tag = std::to_string(getpid());
    std::string mbm = "quelmor-montest-" + tag + "-prog-mbm";
    std::string companion = "quelmor-montest-" + tag + "-prog-comp";
    std::string readings = "quelmor-montest-" + tag + "-prog-readings";
};

TEST_F(ProgramTest, MakesTheAreasLogsWhatIsPublishedAndRemovesThemWhenStopped) {
    const std::string log = dir.file("log.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n";
    Process monitor(Args(), dir.file("monitor.out"));
    ASSERT_TRUE(WaitFor([&] { return Bytes(mbm) && Bytes(companion); }))
        << ReadFile(dir.file("monitor.out"));

    const auto mbmBytes = *Bytes(mbm);
    ASSERT_EQ(mbmBytes.size(), MbmAreaSize);
    EXPECT_TRUE(
        std::all_of(mbmBytes.begin(), mbmBytes.end(), [](unsigned char b) { return b == 0; }));
    const auto slots = DecodeCompanion(*Bytes(companion));
    EXPECT_EQ(slots, std::vector<double>(10, NoTemperature));
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + mbm).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Publish(mbm, 4, 21, 3);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(log).find(",4,21,19,22,3,21,Sensor 4\n") != std::string::npos;
    })) << ReadFile(log)
        << ReadFile(dir.file("monitor.out"));
    EXPECT_EQ(*Bytes(mbm), [&] {
        auto expected = mbmBytes;
        const auto now = *Bytes(mbm);
        std::copy(now.begin() + static_cast<long>(MbmEntryOffset(4)),
                  now.begin() + static_cast<long>(MbmEntryOffset(5)),
                  expected.begin() + static_cast<long>(MbmEntryOffset(4)));
        return expected;
    }()) << "the monitor writes nothing into the area after making it";

    EXPECT_EQ(monitor.Kill(SIGTERM), 0);
    EXPECT_FALSE(Bytes(mbm)) << "its own areas are removed";
    EXPECT_FALSE(Bytes(companion));
    EXPECT_EQ(ReadFile(log).rfind("time,sensor,current,lowest,highest,count,average,name\n", 0),
              0u);
}

TEST_F(ProgramTest, AreasOfTheirOwnersAreOnlyReadAndLeftInPlace) {
    // An owner's areas, of the owner's sizes and with the owner's bytes.
    for (const auto& [name, size] : {std::pair{mbm, std::size_t{8488}}, {companion, 80}}) {
        const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        const std::vector<unsigned char> pattern(size, 0x5A);
        ASSERT_EQ(pwrite(fd, pattern.data(), size, 0), static_cast<ssize_t>(size));
        close(fd);
    }
    Publish(mbm, 2, 30, 1);
    const auto before = *Bytes(mbm);
    const std::string log = dir.file("log.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n";
    {
        Process monitor(Args(), dir.file("monitor.out"));
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(log).find(",2,30,28,31,1,30,Sensor 2\n") != std::string::npos;
        })) << ReadFile(dir.file("monitor.out"));
        EXPECT_EQ(monitor.Kill(SIGTERM), 0);
    }
    ASSERT_TRUE(Bytes(mbm)) << "an owner's area stays";
    EXPECT_EQ(*Bytes(mbm), before) << "and is never written";
    EXPECT_EQ(Bytes(companion)->size(), 80u);
}

// A FIFO under the companion's name would hold the readout's open, the window with it, and the
// stop signals waiting behind the event loop: the monitor reads on (its log goes on), and
// SIGTERM ends it at once.
TEST_F(ProgramTest, AFifoUnderAnAreaNameHoldsNothingUp) {
    const AreaBlocker fifo(AreaBlocker::Kind::Fifo, companion);
    ASSERT_TRUE(fifo.ready()) << fifo.why();
    TestArea owners(mbm, MbmAreaSize, 0);
    const std::string log = dir.file("log.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n";
    Process monitor(Args(), dir.file("monitor.out"));
    Publish(mbm, 2, 30, 1);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(log).find(",2,30,28,31,1,30,Sensor 2\n") != std::string::npos;
    })) << ReadFile(dir.file("monitor.out"));
    Publish(mbm, 2, 31, 2);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(log).find(",2,31,29,32,2,31,Sensor 2\n") != std::string::npos;
    })) << "a later readout";

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.Kill(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    struct stat st {};
    ASSERT_EQ(lstat(("/dev/shm/" + companion).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

// Each export's change of state is said once on stderr, however many readouts it lasts: the log
// that starts (into folders it makes), the port another program holds, the textfile that
// cannot be written.
TEST_F(ProgramTest, ChangesOfTheExportsAreSaidOnceOnStderr) {
    MetricsServer holder;
    ASSERT_EQ(holder.Start("127.0.0.1", 0), "");
    std::ofstream(dir.file("a-file")) << "not a folder";
    const std::string log = dir.file("fresh/home/.local/share/quelmor/monitor.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n"
                          << "[prometheus]\nhttp_enabled=true\nhttp_port=" << holder.port()
                          << "\ntextfile_enabled=true\ntextfile_path=" << dir.file("a-file/q.prom")
                          << "\n";
    TestArea owners(mbm, MbmAreaSize, 0);
    const std::string out = dir.file("monitor.out");
    Process monitor(Args(), out);
    for (int n = 1; n <= 3; ++n) {
        Publish(mbm, 2, 30 + n, n);
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(log).find(",2," + std::to_string(30 + n) + ",") != std::string::npos;
        })) << ReadFile(out);
    }
    EXPECT_EQ(monitor.Kill(SIGTERM), 0);
    const std::string said = ReadFile(out);
    const auto times = [&](const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = said.find(what); at != std::string::npos;
             at = said.find(what, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(times("quelmor-monitor: CSV log: writing to " + log + "\n"), 1u) << said;
    EXPECT_EQ(times("quelmor-monitor: Prometheus endpoint: cannot listen on 127.0.0.1 port"), 1u)
        << said;
    EXPECT_EQ(times("quelmor-monitor: Prometheus textfile: cannot"), 1u) << said;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProgramTest, HelpAndVersionNeedNoDisplayAndBadInputIsRefused) {
    unsetenv("QT_QPA_PLATFORM");
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string out = dir.file("out");
    {
        Process version({Monitor(), "--version"}, out);
        EXPECT_EQ(version.Kill(0), 0);
        EXPECT_EQ(ReadFile(out), "quelmor-monitor " QUELMOR_VERSION "\n");
    }
    {
        Process help({Monitor(), "--help"}, out);
        EXPECT_EQ(help.Kill(0), 0);
        EXPECT_NE(ReadFile(out).find("--interval <seconds>"), std::string::npos) << ReadFile(out);
    }
    // Every mistake in the command line ends it with status 2, said in one line and a hint.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--interval", "0.1"},
                                                {"--interval", "x"},
                                                {"--interval"},
                                                {"--mbm", "a/b"},
                                                {"--readings", ""},
                                                {"--bogus"},
                                                {"stray"}}) {
        std::vector<std::string> args{Monitor()};
        args.insert(args.end(), bad.begin(), bad.end());
        Process refused(args, out);
        EXPECT_EQ(refused.Kill(0), 2) << bad[0];
        EXPECT_EQ(ReadFile(out).rfind("quelmor-monitor: ", 0), 0u) << ReadFile(out);
        EXPECT_NE(ReadFile(out).find("\nTry 'quelmor-monitor --help'.\n"), std::string::npos);
    }
    if (!saved.empty()) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

// Headless, as its user service runs it: no display and a platform that would need one, and
// still the readouts feed the textfile and the log, the sensor under its name, and an alarm is
// said on stderr; SIGTERM ends it at once and removes its areas.
TEST_F(ProgramTest, WithoutAWindowItRunsTheExportsWithNoDisplayAndEndsOnSigterm) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string log = dir.file("log.csv");
    const std::string prom = dir.file("textfile/quelmor.prom");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n"
                          << "[prometheus]\ntextfile_enabled=true\ntextfile_path=" << prom << "\n"
                          << "[names]\nsensor6=Porch, east\n[alarms]\nsensor6_high=20\n";
    std::vector<std::string> args = Args();
    args.push_back("--no-window");
    const std::string out = dir.file("monitor.out");
    Process monitor(args, out);
    ASSERT_TRUE(WaitFor([&] { return Bytes(mbm).has_value(); })) << ReadFile(out);
    Publish(mbm, 6, 24, 2);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(prom).find(
                   "\nquelmor_temperature_celsius{sensor=\"6\",name=\"Porch, east\"} 24\n") !=
                   std::string::npos &&
               ReadFile(log).find(",6,24,22,25,2,24,\"Porch, east\"\n") != std::string::npos;
    })) << ReadFile(prom)
        << ReadFile(log) << ReadFile(out);

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.Kill(SIGTERM), 0) << ReadFile(out);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_FALSE(Bytes(mbm)) << "its own areas are removed";
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("quelmor-monitor: CSV log: writing to " + log + "\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("quelmor-monitor: alarm: sensor 6 (Porch, east) at 24 °C is above its "
                        "threshold\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("qt.qpa"), std::string::npos) << "no platform plugin is loaded: " << said;
}

// One monitor per user. A second headless monitor or a second window says so and leaves (0); a
// window opened while the headless one works only shows, and takes the work over once that one
// ends: every change is logged once, never twice.
TEST_F(ProgramTest, OneMonitorPerUserLogsAndAWindowBesideTheServiceOnlyShows) {
    const std::string log = dir.file("log.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n";
    TestArea owners(mbm, MbmAreaSize, 0);
    std::vector<std::string> headless = Args();
    headless.push_back("--no-window");
    const std::string serviceOut = dir.file("service.out");
    auto service = std::make_unique<Process>(headless, serviceOut);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(serviceOut).find("running without a window") != std::string::npos;
    })) << ReadFile(serviceOut);

    const std::string secondOut = dir.file("second.out");
    {
        Process second(headless, secondOut);
        EXPECT_EQ(second.Kill(0), 0);
        EXPECT_EQ(ReadFile(secondOut), "quelmor-monitor: another quelmor-monitor --no-window of "
                                       "this user runs already; leaving the work to it\n");
    }
    const std::string windowOut = dir.file("window.out");
    Process window(Args(), windowOut);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(windowOut).find("this window only shows and charts") != std::string::npos;
    })) << ReadFile(windowOut);
    {
        Process secondWindow(Args(), secondOut);
        EXPECT_EQ(secondWindow.Kill(0), 0);
        EXPECT_EQ(ReadFile(secondOut),
                  "quelmor-monitor: a Quelmor Monitor window of this user is open already\n");
    }

    const auto rows = [&](int value) {
        const std::string text = ReadFile(log);
        // Sensor 2's row: its current value, then its lowest (Publish puts it 2 below).
        const std::string row =
            ",2," + std::to_string(value) + "," + std::to_string(value - 2) + ",";
        std::size_t count = 0;
        for (std::size_t at = text.find(row); at != std::string::npos;
             at = text.find(row, at + 1)) {
            ++count;
        }
        return count;
    };
    Publish(mbm, 2, 31, 1);
    ASSERT_TRUE(WaitFor([&] { return rows(31) > 0; })) << ReadFile(serviceOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // both read it, twice or more
    EXPECT_EQ(rows(31), 1u) << ReadFile(log);
    EXPECT_EQ(ReadFile(windowOut).find("CSV log"), std::string::npos) << ReadFile(windowOut);

    // The service ends: the window takes over, and the log goes on, once per change.
    EXPECT_EQ(service->Kill(SIGTERM), 0);
    service.reset();
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(windowOut).find("this window now logs, alarms and exports") !=
               std::string::npos;
    })) << ReadFile(windowOut);
    EXPECT_TRUE(WaitFor([&] { return Bytes(companion).has_value(); }))
        << "the area that went with the service is made again";
    Publish(mbm, 2, 32, 2);
    ASSERT_TRUE(WaitFor([&] { return rows(32) > 0; })) << ReadFile(windowOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(rows(32), 1u) << ReadFile(log);
    EXPECT_EQ(window.Kill(SIGTERM), 0);
}

// Under a systemd unit stderr is the journal's stream: every line carries its priority, the
// failures at warning or above. Anywhere else (the other tests) the lines are plain.
TEST_F(ProgramTest, OnTheJournalsStreamEveryLineCarriesItsPriority) {
    std::ofstream(config) << "[prometheus]\ntextfile_enabled=true\ntextfile_path="
                          << dir.file("a-file/q.prom") << "\n";
    std::ofstream(dir.file("a-file")) << "not a folder";
    const std::string out = dir.file("journal.out");
    std::ofstream(out).flush();
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
           1);
    std::vector<std::string> args = Args();
    args.push_back("--no-window");
    Process monitor(args, out);
    unsetenv("JOURNAL_STREAM");
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(out).find("<4>quelmor-monitor: Prometheus textfile: cannot") !=
               std::string::npos;
    })) << ReadFile(out);
    EXPECT_EQ(monitor.Kill(SIGTERM), 0);
    const std::string said = ReadFile(out);
    EXPECT_EQ(said.rfind("<6>quelmor-monitor: running without a window; exports switched on: "
                         "Prometheus textfile (" +
                             dir.file("a-file/q.prom") + ")\n",
                         0),
              0u)
        << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.size() > 3 && line[0] == '<' && line[1] >= '3' && line[1] <= '7' &&
                    line[2] == '>')
            << line;
    }

    // Without any export it says that, once, at the start.
    std::ofstream(config) << "";
    const std::string plain = dir.file("plain.out");
    Process quiet(args, plain);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(plain).empty(); }));
    EXPECT_EQ(quiet.Kill(SIGTERM), 0);
    EXPECT_EQ(ReadFile(plain).rfind("quelmor-monitor: running without a window; no export is "
                                    "switched on",
                                    0),
              0u)
        << ReadFile(plain);
}

// stderr a pipe that is full from the start and never read (a stalled journal, a stopped
// terminal): the readouts go on, and SIGTERM still ends the monitor at once with its areas
// removed.
TEST_F(ProgramTest, AStderrThatTakesNothingHoldsUpNeitherReadoutsNorTheEnd) {
    const std::string log = dir.file("log.csv");
    std::ofstream(config) << "[csv]\nenabled=true\npath=" << log << "\n";
    int stalled[2];
    ASSERT_EQ(pipe2(stalled, O_CLOEXEC | O_NONBLOCK), 0);
    fcntl(stalled[1], F_SETPIPE_SZ, 4096);
    const char byte = 'x';
    while (write(stalled[1], &byte, 1) == 1) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(stalled[1], F_SETFL, 0), 0); // blocking, as a journal's stream is
    std::vector<std::string> args = Args();
    args.push_back("--no-window");
    {
        Process monitor(args, "/dev/null", stalled[1]);
        ASSERT_TRUE(WaitFor([&] { return Bytes(mbm) && Bytes(companion); }));
        Publish(mbm, 4, 21, 3);
        EXPECT_TRUE(WaitFor([&] {
            return ReadFile(log).find(",4,21,19,22,3,21,Sensor 4\n") != std::string::npos;
        })) << "the readouts go on";
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(monitor.Kill(SIGTERM), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    }
    EXPECT_FALSE(Bytes(mbm)) << "its own areas are removed";
    EXPECT_FALSE(Bytes(companion));
    close(stalled[0]);
    close(stalled[1]);
}

} // namespace
