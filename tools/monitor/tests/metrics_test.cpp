// The Prometheus export: the HTTP endpoint scraped on loopback and its text checked by
// promtool, and the textfile form replaced as one step.

#include "core/publication/peer_layout.h"
#include "metrics_export.h"
#include "monitor_engine.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// GET path from the loopback port: the whole response, head and body.
std::string HttpGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return {};
    }
    std::string response;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        response.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return response;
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
    MonitorEngine engine(config);
    ASSERT_GT(engine.metricsPort(), 0);
    engine.Read(0, std::chrono::system_clock::now());

    const std::string response = HttpGet(engine.metricsPort(), "/metrics");
    ASSERT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    const std::string body = Body(response);
    for (const char* line : {"\nquelmor_temperature_celsius{sensor=\"3\"} 22\n",
                             "\nquelmor_temperature_lowest_celsius{sensor=\"3\"} 19\n",
                             "\nquelmor_temperature_highest_celsius{sensor=\"32\"} 20\n",
                             "\nquelmor_readings_total{sensor=\"3\"} 12\n",
                             "\nquelmor_readings_total{sensor=\"32\"} 2\n",
                             "\nquelmor_companion_temperature_celsius{slot=\"3\"} 22\n",
                             "# TYPE quelmor_readings_total counter\n"}) {
        EXPECT_NE(body.find(line), std::string::npos) << line << body;
    }
    EXPECT_EQ(body.find("sensor=\"32\"} -255"), std::string::npos) << body;
    const auto [code, verdict] = CheckMetrics(dir, body);
    EXPECT_EQ(code, 0) << verdict << body;
    EXPECT_EQ(verdict, "") << "no lint findings";

    // The next readout is what the next scrape sees.
    PutRecord(mbm.bytes(), 3, 23, 19, 25, 13);
    engine.Read(1, std::chrono::system_clock::now());
    EXPECT_NE(Body(HttpGet(engine.metricsPort(), "/metrics"))
                  .find("\nquelmor_temperature_celsius{sensor=\"3\"} 23\n"),
              std::string::npos);
    EXPECT_EQ(HttpGet(engine.metricsPort(), "/other").rfind("HTTP/1.1 404", 0), 0u);

    // Switched off, the port is closed again.
    const int port = engine.metricsPort();
    config.httpEnabled = false;
    engine.Apply(config);
    EXPECT_FALSE(Listening(port));
}

TEST_F(MetricsTest, PortInUseIsReportedAndEverythingElseRuns) {
    MetricsServer first;
    ASSERT_EQ(first.Start("127.0.0.1", 0), "");
    MonitorConfig config = Config();
    config.httpEnabled = true;
    config.httpPort = first.port();
    MonitorEngine engine(Config());
    const auto errors = engine.Apply(config);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot listen on 127.0.0.1 port"), std::string::npos) << errors[0];
    EXPECT_TRUE(engine.Read(0, std::chrono::system_clock::now()).errors.empty());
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
    EXPECT_NE(text.find("\nquelmor_temperature_celsius{sensor=\"5\"} 30\n"), std::string::npos);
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

} // namespace
