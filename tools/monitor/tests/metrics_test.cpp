// The Prometheus export: the HTTP endpoint scraped on loopback and its text checked by
// promtool, and the textfile form replaced as one step.

#include "core/publication/peer_layout.h"
#include "metrics_export.h"
#include "monitor_engine.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2048) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 1200) {
        GTEST_SKIP() << "too few file descriptors allowed: " << files.rlim_cur;
    }
    std::string text;
    for (int i = 1; i <= 32; ++i) {
        text += "quelmor_temperature_celsius{sensor=\"" + std::to_string(i) + "\"} 21.5\n";
    }
    // The server runs in a child of its own, so that its memory is not the clients'.
    int ports[2];
    ASSERT_EQ(pipe(ports), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MetricsServer server;
        server.Start("127.0.0.1", 0);
        server.SetText(text);
        const int port = server.port();
        if (write(ports[1], &port, sizeof port) == sizeof port) {
            pause();
        }
        _exit(0);
    }
    close(ports[1]);
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    int port = 0;
    ASSERT_EQ(read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ports[0]);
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
