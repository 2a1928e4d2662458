// The Prometheus export: the HTTP endpoint scraped on loopback and its text checked by
// promtool, and the textfile form replaced as one step.

#include "core/publication/peer_layout.h"
#include "metrics_export.h"
#include "monitor_engine.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// A connected loopback socket whose reads give up after the limit; -1 when it cannot connect.
int Connect(int port, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval time{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends as much of the text as the peer takes; false once it stops taking it.
bool Send(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes or the read limit passes.
std::string ReadAll(int fd) {
    std::string response;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        response.append(buffer, static_cast<std::size_t>(n));
    }
    return response;
}

// The raw request sent on a fresh connection; the whole response, head and body.
std::string Exchange(int port, const std::string& request,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const int fd = Connect(port, limit);
    if (fd < 0) {
        return {};
    }
    Send(fd, request);
    std::string response = ReadAll(fd);
    close(fd);
    return response;
}

// GET path from the loopback port: the whole response, head and body.
std::string HttpGet(int port, const std::string& path,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return Exchange(
        port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", limit);
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string Body(const std::string& response) {
    const auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string Promtool() {
    return FindProgram({"/usr/bin/promtool", "/usr/local/bin/promtool"});
}

// promtool's verdict on the text: its exit code and what it said.
std::pair<int, std::string> CheckMetrics(const TempDir& dir, const std::string& text) {
    const std::string in = dir.file("scrape.txt");
    const std::string out = dir.file("promtool.out");
    std::ofstream(in) << text;
    const std::string command = Promtool() + " check metrics < '" + in + "' > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
}

// A MetricsServer serving the text in a child process of its own, so that its memory is not the
// clients' and it can be stopped (SIGSTOP) while clients queue up; killed when the object goes.
class ServerChild {
public:
    explicit ServerChild(const std::string& text,
                         MetricsServer::Limits limits = MetricsServer::Limits{}) {
        int ports[2];
        if (pipe(ports) != 0) {
            throw std::runtime_error("pipe");
        }
        m_pid = fork();
        if (m_pid == 0) {
            MetricsServer server(limits);
            server.Start("127.0.0.1", 0);
            server.SetText(text);
            const int port = server.port();
            if (write(ports[1], &port, sizeof port) == sizeof port) {
                pause();
            }
            _exit(0);
        }
        close(ports[1]);
        if (m_pid < 0 || read(ports[0], &m_port, sizeof m_port) != sizeof m_port) {
            m_port = 0;
        }
        close(ports[0]);
    }
    ~ServerChild() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;
    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Whether the server has closed the connection (its end read, or reset).
bool ClosedByServer(int fd) {
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// More descriptors than the usual soft limit; false when they cannot be had.
bool RaiseDescriptorLimit(rlim_t wanted) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur >= wanted;
}

class MetricsTest : public ::testing::Test {
protected:
    std::string tag = std::to_string(getpid());
    TestArea mbm{"quelmor-montest-" + tag + "-mbm", MbmAreaSize, 0};
    TestArea companion{"quelmor-montest-" + tag + "-comp", CompanionAreaSize, 0};
    TempDir dir;

    MonitorConfig Config() {
        MonitorConfig c;
        c.mbmName = "quelmor-montest-" + tag + "-mbm";
        c.companionName = "quelmor-montest-" + tag + "-comp";
        return c;
    }
};

TEST_F(MetricsTest, EndpointServesWhatWasReadAndPromtoolAcceptsIt) {
    if (Promtool().empty()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    PutRecord(mbm.bytes(), 3, 22, 19, 25, 12);
    PutRecord(mbm.bytes(), 32, NoTemperature, 18, 20, 2);
    const double slot = 22;
    std::memcpy(companion.bytes().data() + CompanionSlotOffset(3), &slot, 8);

    MonitorConfig config = Config();
    config.httpEnabled = true;
    config.httpPort = 0; // any free loopback port
    // A name that needs every escape of a label value; sensor 32 has none.
    config.sensorNames[3] = "Desk \"left\" \\ caf\xc3\xa9\nshelf";
    MonitorEngine engine(config);
    ASSERT_GT(engine.metricsPort(), 0);
    engine.Read(0, std::chrono::system_clock::now());

    const std::string response = HttpGet(engine.metricsPort(), "/metrics");
    ASSERT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    const std::string body = Body(response);
    const std::string desk = "{sensor=\"3\",name=\"Desk \\\"left\\\" \\\\ caf\xc3\xa9\\nshelf\"}";
    for (const std::string& line :
         {"\nquelmor_temperature_celsius" + desk + " 22\n",
          "\nquelmor_temperature_lowest_celsius" + desk + " 19\n",
          std::string(
              "\nquelmor_temperature_highest_celsius{sensor=\"32\",name=\"Sensor 32\"} 20\n"),
          "\nquelmor_readings_total" + desk + " 12\n",
          std::string("\nquelmor_readings_total{sensor=\"32\",name=\"Sensor 32\"} 2\n"),
          std::string("\nquelmor_companion_temperature_celsius{slot=\"3\"} 22\n"),
          std::string("# TYPE quelmor_readings_total counter\n")}) {
        EXPECT_NE(body.find(line), std::string::npos) << line << body;
    }
    EXPECT_EQ(body.find("\"} -255"), std::string::npos) << body;
    const auto [code, verdict] = CheckMetrics(dir, body);
    EXPECT_EQ(code, 0) << verdict << body;
    EXPECT_EQ(verdict, "") << "no lint findings";

    // The next readout is what the next scrape sees, under the name as it is then.
    PutRecord(mbm.bytes(), 3, 23, 19, 25, 13);
    config.sensorNames[3] = "Desk";
    engine.Apply(config);
    engine.Read(1, std::chrono::system_clock::now());
    EXPECT_NE(Body(HttpGet(engine.metricsPort(), "/metrics"))
                  .find("\nquelmor_temperature_celsius{sensor=\"3\",name=\"Desk\"} 23\n"),
              std::string::npos);
    EXPECT_EQ(HttpGet(engine.metricsPort(), "/other").rfind("HTTP/1.1 404", 0), 0u);

    // Switched off, the port is closed again.
    const int port = engine.metricsPort();
    config.httpEnabled = false;
    engine.Apply(config);
    EXPECT_FALSE(Listening(port));
}

TEST_F(MetricsTest, PortInUseIsReportedAndEverythingElseRuns) {
    MetricsServer holder;
    ASSERT_EQ(holder.Start("127.0.0.1", 0), "");
    MonitorConfig config = Config();
    config.httpEnabled = true;
    config.httpPort = holder.port();
    MonitorEngine engine(Config());
    const auto errors = engine.Apply(config);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot listen on 127.0.0.1 port"), std::string::npos) << errors[0];
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(engine.Read(i, std::chrono::system_clock::now()).errors.empty());
        // Said once, but kept in the export's state for as long as it lasts.
        const auto states = engine.exportStates();
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].name, "Prometheus endpoint");
        EXPECT_TRUE(states[0].failing);
        EXPECT_EQ("Prometheus endpoint: " + states[0].state, errors[0]);
    }
    holder.Stop();
    engine.Apply(Config());
    engine.Apply(config);
    ASSERT_EQ(engine.exportStates().size(), 1u);
    EXPECT_FALSE(engine.exportStates()[0].failing) << engine.exportStates()[0].state;
}

TEST_F(MetricsTest, TextfileIsReplacedWholeAndPassesPromtool) {
    PutRecord(mbm.bytes(), 5, 30, 28, 31, 3);
    MonitorConfig config = Config();
    config.textfileEnabled = true;
    config.textfilePath = dir.file("quelmor.prom");
    MonitorEngine engine(config);
    std::ofstream(config.textfilePath)
        << "old contents that are much longer than the new ones " << std::string(10000, 'x');
    EXPECT_TRUE(engine.Read(0, std::chrono::system_clock::now()).errors.empty());
    const std::string text = ReadFile(config.textfilePath);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find("\nquelmor_temperature_celsius{sensor=\"5\",name=\"Sensor 5\"} 30\n"),
              std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
    if (!Promtool().empty()) {
        const auto [code, verdict] = CheckMetrics(dir, text);
        EXPECT_EQ(code, 0) << verdict;
    }

    config.textfilePath = dir.file("quelmor.prom/under-a-file.prom");
    engine.Apply(config);
    const auto tick = engine.Read(1, std::chrono::system_clock::now());
    ASSERT_EQ(tick.errors.size(), 1u);
    EXPECT_NE(tick.errors[0].find("Prometheus textfile"), std::string::npos);
}

TEST_F(MetricsTest, TextfileNeverWritesThroughALinkPlantedBesideIt) {
    // Links under every name a writer could have picked from the path and the process id point
    // at a file of someone else's; it keeps its bytes.
    const std::string target = dir.file("someone-elses");
    std::ofstream(target) << "keep me\n";
    const std::string path = dir.file("quelmor.prom");
    for (const std::string& planted :
         {path + "." + std::to_string(getpid()) + ".tmp", path + ".tmp", path + "~"}) {
        ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0) << planted;
    }
    ASSERT_EQ(WriteTextfile(path, "quelmor_up 1\n"), "");
    EXPECT_EQ(ReadFile(target), "keep me\n");
    EXPECT_EQ(ReadFile(path), "quelmor_up 1\n");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the planted links and the two files are there: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")),
                            std::filesystem::directory_iterator()),
              5);
}

TEST(MetricsServerTest, AnswersOnlyBodilessGetAndHeadWithinItsHeadLimit) {
    MetricsServer server;
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");
    server.SetText("quelmor_up 1\n");
    const std::string big(8192, 'a');
    const struct {
        const char* what;
        std::string request;
        const char* status;
        bool hasBody;
    } cases[] = {
        {"GET", "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200", true},
        {"HTTP/1.0 closes by itself", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200", true},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200", false},
        {"POST", "POST /metrics HTTP/1.1\r\nContent-Length: 10000000000\r\n\r\n", "HTTP/1.1 405",
         true},
        {"GET with a body", "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 413", true},
        {"chunked GET", "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 413", true},
        {"head too long", "GET /metrics HTTP/1.1\r\nX-Long: " + big + "\r\n\r\n", "HTTP/1.1 431",
         true},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400", true},
    };
    for (const auto& c : cases) {
        const std::string response = Exchange(server.port(), c.request);
        EXPECT_EQ(response.rfind(c.status, 0), 0u) << c.what << ": " << response;
        EXPECT_EQ(response.find("quelmor_up 1") != std::string::npos,
                  c.hasBody && std::string(c.status) == "HTTP/1.1 200")
            << c.what << ": " << response;
    }

    // Kept alive, two requests sent at once are answered in turn.
    const std::string twice =
        Exchange(server.port(),
                 "GET /metrics HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(twice.rfind("HTTP/1.1 200", 0), 0u) << twice;
    EXPECT_NE(twice.find("HTTP/1.1 200", 1), std::string::npos) << twice;

    // A huge body behind a refused request is never read: the connection is closed under it.
    const int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Send(fd, "POST /metrics HTTP/1.1\r\nContent-Length: 10000000000\r\n\r\n"));
    bool refused = false;
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 64 && !refused; ++i) {
        refused = !Send(fd, chunk);
    }
    EXPECT_TRUE(refused) << "64 MiB of body were taken";
    close(fd);
}

TEST(MetricsServerTest, HostileClientsCostBoundedMemoryAndNeverStarveAScrape) {
    // 1,000 idle connections, 60 slow ones and endless header lines need more descriptors
    // than the usual soft limit.
    if (!RaiseDescriptorLimit(1200)) {
        GTEST_SKIP() << "too few file descriptors allowed";
    }
    std::string text;
    for (int i = 1; i <= 32; ++i) {
        text += "quelmor_temperature_celsius{sensor=\"" + std::to_string(i) + "\"} 21.5\n";
    }
    const ServerChild server(text);
    const pid_t child = server.pid();
    const int port = server.port();
    ASSERT_GT(port, 0);
    ASSERT_EQ(Body(HttpGet(port, "/metrics")), text);
    const long before = ResidentKiB(child);

    std::vector<int> sockets;
    for (int i = 0; i < 1000; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        sockets.push_back(fd);
    }
    std::vector<int> slow;
    for (int i = 0; i < 60; ++i) {
        slow.push_back(Connect(port));
        ASSERT_GE(slow.back(), 0);
    }
    // Endless header lines, each short enough to look like a header, from several clients.
    std::vector<std::thread> floods;
    for (int i = 0; i < 8; ++i) {
        floods.emplace_back([port] {
            const int fd = Connect(port);
            std::string lines = "GET /metrics HTTP/1.1\r\n";
            for (int j = 0; lines.size() < (1 << 20); ++j) {
                lines += "X-Header-" + std::to_string(j) + ": " + std::string(100, 'v') + "\r\n";
            }
            for (int round = 0; round < 32 && Send(fd, lines); ++round) {
            }
            close(fd);
        });
    }
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t step = 0; step < 6; ++step) {
        for (int fd : slow) {
            Send(fd, request.substr(step, 1)); // a byte at a time
        }
        const std::string response = HttpGet(port, "/metrics", std::chrono::seconds(1));
        EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << "step " << step << ": " << response;
        EXPECT_EQ(Body(response), text);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& flood : floods) {
        flood.join();
    }
    EXPECT_EQ(Body(HttpGet(port, "/metrics", std::chrono::seconds(1))), text);
    const long after = ResidentKiB(child);
    EXPECT_LT(after - before, 4096) << "resident KiB before " << before << ", after " << after;
    for (int fd : sockets) {
        close(fd);
    }
    for (int fd : slow) {
        close(fd);
    }
}

} // namespace

namespace {

TEST(MetricsServerTest, AWholeRequestIsAnsweredWhateverConnectsAfterIt) {
    MetricsServer::Limits limits;
    limits.maxConnections = 4;
    const ServerChild server("quelmor_up 1\n", limits);
    ASSERT_GT(server.port(), 0);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(Connect(server.port()));
        ASSERT_GE(idle.back(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // While the server stands still, a scrape arrives whole, then a crowd of connections that
    // send nothing and stay past the newcomers' grace in the listen queue.
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    const int scrape = Connect(server.port());
    ASSERT_GE(scrape, 0);
    ASSERT_TRUE(Send(scrape, "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n"));
    for (int i = 0; i < 12; ++i) {
        idle.push_back(Connect(server.port()));
        ASSERT_GE(idle.back(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(server.pid(), SIGCONT), 0);

    const std::string response = ReadAll(scrape);
    close(scrape);
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_EQ(Body(response), "quelmor_up 1\n");
    // The crowd got its places by closing the quietest, so that no more than four are held.
    EXPECT_TRUE(WaitFor([&] {
        return std::count_if(idle.begin(), idle.end(), ClosedByServer) >= 12;
    })) << std::count_if(idle.begin(), idle.end(), ClosedByServer)
        << " of 16 closed";
    for (int fd : idle) {
        close(fd);
    }
}

TEST(MetricsServerTest, ScrapesAreAnsweredWhileClientsReconnectAsFastAsTheyAreDropped) {
    if (!RaiseDescriptorLimit(800)) {
        GTEST_SKIP() << "too few file descriptors allowed";
    }
    const ServerChild server("quelmor_up 1\n");
    ASSERT_GT(server.port(), 0);
    // 300 clients that send nothing and connect again as soon as they are dropped, from one
    // thread that polls them all.
    std::atomic<bool> done{false};
    std::atomic<int> reconnects{0};
    std::thread crowd([&] {
        std::vector<int> fds;
        for (int i = 0; i < 300; ++i) {
            fds.push_back(Connect(server.port()));
        }
        std::vector<pollfd> polled;
        while (!done) {
            polled.clear();
            for (int fd : fds) {
                polled.push_back({fd, POLLIN, 0});
            }
            poll(polled.data(), polled.size(), 50);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0 || polled[i].revents != 0) {
                    close(fds[i]);
                    fds[i] = Connect(server.port());
                    ++reconnects;
                }
            }
        }
        for (int fd : fds) {
            close(fd);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return reconnects >= 300; })) << "the crowd churns";
    int answered = 0;
    constexpr int Scrapes = 50;
    for (int i = 0; i < Scrapes; ++i) {
        const std::string response = HttpGet(server.port(), "/metrics");
        answered += Body(response) == "quelmor_up 1\n" ? 1 : 0;
    }
    done = true;
    crowd.join();
    EXPECT_EQ(answered, Scrapes) << reconnects << " reconnects meanwhile";
}

} // namespace
