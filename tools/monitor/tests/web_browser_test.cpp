// The live web page as a person sees it: quelmor-monitor serving it, headless Chromium showing
// it (driven through chromedriver's WebDriver HTTP interface on loopback). The page loads under
// its policy without a complaint, shows the four named sensors with their numbers to a tenth,
// and follows when the readings change; a screenshot of it is left in the build directory.

#include "http_client.h"
#include "monitor_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Each character outside the standard alphabet is skipped. Each other character adds 6 bits, and
// once 8 or more are held the top 8 unread bits become a byte. "TWE=" traces as: T=19, W=22 gives
// bits 1238 and count 12, which emits 1238>>4 = 77 'M' with count 4. E=4 gives bits 79236 and
// count 10, which emits (79236>>2)&0xff = 97 'a'. The '=' is skipped, so the result is "Ma". Only
// the low bits are ever read, so bits shifted off the top of the unsigned do not matter.
std::string Base64Decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) {
            continue; // padding and line ends
        }
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// One browser session of a running chromedriver, ended (and the browser with it) when it goes.
class Browser {
public:
    // Posts a WebDriver new-session request and allows 90 seconds for the browser to start. On
    // success the session id is kept; otherwise the whole answer is kept as failure text for the
    // assertion message.
    Browser(int port, const std::string& profile) : m_port(port) {
        const Json args = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                           "--disable-quic", "--no-first-run", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync", "--disable-extensions",
                           // The page's own timers must run on as in a window in front.
                           "--disable-background-timer-throttling",
                           "--disable-renderer-backgrounding",
                           "--disable-backgrounding-occluded-windows", "--window-size=1000,760",
                           "--user-data-dir=" + profile};
        // loggingPrefs asks for every browser console level, so the /se/log command can return
        // them later.
        const Json request = {
            {"capabilities",
             {{"alwaysMatch",
               {{"goog:chromeOptions", {{"binary", "/usr/bin/chromium"}, {"args", args}}},
                {"goog:loggingPrefs", {{"browser", "ALL"}}}}}}}};
        const Json answer = Call("POST", "/session", request, 90s);
        if (answer.contains("value") && answer["value"].contains("sessionId")) {
            m_session = answer["value"]["sessionId"];
        } else {
            m_failure = answer.dump();
        }
    }
    // Deleting the session closes the browser. Nothing is sent when no session was made.
    ~Browser() {
        if (!m_session.empty()) {
            Call("DELETE", "/session/" + m_session, nullptr, 30s);
        }
    }
    // Copies are deleted so the session is deleted only once.
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool ready() const { return !m_session.empty(); }
    const std::string& failure() const { return m_failure; }

    // The command's answer, {"value": ...}; an empty object when none came.
    Json Call(const std::string& method, const std::string& path, const Json& body,
              std::chrono::milliseconds limit = 30s) {
        // A null body sends an empty request body, as GET and DELETE need. An answer that is not
        // JSON becomes an empty object, so callers' contains checks fail instead of throwing.
        const FetchedResponse r =
            Fetch(m_port, method, path, body.is_null() ? "" : body.dump(), limit);
        return Json::parse(r.body, nullptr, false).is_discarded() ? Json::object()
                                                                  : Json::parse(r.body);
    }
    Json Command(const std::string& method, const std::string& what, const Json& body = nullptr) {
        // On an answer without "value", operator[] on the non-const object inserts and returns
        // null.
        return Call(method, "/session/" + m_session + what, body)["value"];
    }
    Json Run(const std::string& script) {
        // The script runs as a function body, and its return value comes back as JSON in "value".
        return Command("POST", "/execute/sync", {{"script", script}, {"args", Json::array()}});
    }

private:
    int m_port;
    // Empty when no session was made, which both ready() and the destructor test.
    std::string m_session;
    std::string m_failure;
};

// What a person sees of the page: the table's cells, the legend, the chart's lines, the status.
const char* ReadPage = R"(
    const text = (e) => e.innerText.trim();
    return {
        rows: Array.from(document.querySelectorAll('#sensors tbody tr'),
                         (r) => Array.from(r.cells, text)),
        legend: Array.from(document.querySelectorAll('#legend li'), text),
        lines: document.querySelectorAll('#chart path.line').length,
        images: document.images.length,
        title: document.title,
        status: text(document.getElementById('status')),
    };)";

class WebBrowserTest : public ::testing::Test {
protected:
    // The test is skipped, not failed, when the browser, its driver or the monitor binary is
    // missing.
    void SetUp() override {
        for (const char* program : {"/usr/bin/chromium", "/usr/bin/chromedriver"}) {
            if (FindProgram({program}).empty()) {
                GTEST_SKIP() << program
                             << " is not installed (Debian packages chromium, chromium-driver)";
            }
        }
        if (FindProgram({QUELMOR_MONITOR}).empty()) {
            GTEST_SKIP() << "quelmor-monitor was not built";
        }
    }

    TempDir dir;
    // The process id goes into the area names, so two runs at the same time pick different names.
    std::string tag = std::to_string(getpid());
    TestArea mbm{"quelmor-browsertest-" + tag + "-mbm", MbmAreaSize, 0};
    TestArea companion{"quelmor-browsertest-" + tag + "-comp", CompanionAreaSize, 0};
};

TEST_F(WebBrowserTest, PageShowsTheNamedSensorsAndFollowsTheReadings) {
    const struct {
        int sensor;
        const char* name; // as the settings file holds it
        const char* shown;
        double before;
        double after;
    } sensors[] = {
        {1, "Living room", "Living room", 21.5, 17.2},
        {2, "\"Desk <b>&amp;</b>\"", "Desk <b>&amp;</b>", 19, 20.7},
        {3, "\"Caf\xc3\xa9 \\\"north\\\"\"", "Caf\xc3\xa9 \"north\"", 23.4, 22.6},
        {4, "\"<img src=x onerror=\\\"document.title='hacked'\\\">\"",
         "<img src=x onerror=\"document.title='hacked'\">", -3.25, -0.04},
    };
    for (const auto& s : sensors) {
        // The arguments after the sensor are current, lowest, highest and count, and they match
        // the "before" table below.
        PutRecord(mbm.bytes(), s.sensor, s.before, s.before - 1, s.before + 1, 4);
    }
    const int port = FreeLoopbackPort();
    const std::string config = dir.file("monitor.conf");
    {
        std::ofstream file(config);
        file << "[names]\n";
        for (const auto& s : sensors) {
            // Names 2 to 4 are quoted in the INI file with \" escapes. The shown column is the
            // text they must appear as, markup characters included.
            file << "sensor" << s.sensor << "=" << s.name << "\n";
        }
        // Sensor 1's high limit of 20 makes 21.5 read HIGH and the later 17.2 read normal. Sensors
        // without limits show an em dash.
        file << "[alarms]\nsensor1_high=20\n[prometheus]\nhttp_enabled=true\nhttp_port=" << port
             << "\n";
    }
    const std::string monitorOut = dir.file("monitor.out");
    Process monitor({QUELMOR_MONITOR, "--no-window", "--config", config, "--mbm", mbm.name(),
                     "--companion", companion.name(), "--interval", "0.5"},
                    monitorOut);
    // The monitor's output goes into the failure message when it never starts listening.
    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 20s)) << ReadFile(monitorOut);

    const int driverPort = FreeLoopbackPort();
    const std::string driverOut = dir.file("chromedriver.out");
    Process driver({"/usr/bin/chromedriver", "--port=" + std::to_string(driverPort)}, driverOut);
    ASSERT_TRUE(WaitFor([&] { return Listening(driverPort); }, 20s)) << ReadFile(driverOut);
    // A profile directory of its own keeps the browser away from any user profile.
    std::filesystem::create_directory(dir.file("profile"));
    Browser browser(driverPort, dir.file("profile"));
    ASSERT_TRUE(browser.ready()) << browser.failure() << ReadFile(driverOut);

    browser.Command("POST", "/url", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
    // Whether the page's table comes to read so (number, name, current, lowest, highest,
    // average, alarm) within 30 seconds (a loaded machine included); the page polls every 2.
    Json page;
    // Polls the page every 250 ms for up to 30 seconds and leaves the last read in page for the
    // failure message.
    const auto shows = [&](const Json& rows) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        do {
            page = browser.Run(ReadPage);
            if (page.contains("rows") && page["rows"] == rows) {
                return true;
            }
            std::this_thread::sleep_for(250ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };
    // Numbers are shown to a tenth, with halves rounded away from zero, so -3.25 reads -3.3. The
    // average column holds whole degrees, for example 21.0 for 21.5.
    const Json before = {
        {"1", "Living room", "21.5", "20.5", "22.5", "21.0", "HIGH"},
        {"2", "Desk <b>&amp;</b>", "19.0", "18.0", "20.0", "19.0", "\u2014"},
        {"3", "Caf\xc3\xa9 \"north\"", "23.4", "22.4", "24.4", "23.0", "\u2014"},
        {"4", "<img src=x onerror=\"document.title='hacked'\">", "-3.3", "-4.3", "-2.3", "-3.0",
         "\u2014"},
    };
    ASSERT_TRUE(shows(before)) << page.dump(1) << ReadFile(monitorOut);
    EXPECT_EQ(page["title"], "Quelmor Monitor");
    // A name containing an img tag must show as text; an image counted here means it was parsed as
    // markup.
    EXPECT_EQ(page["images"], 0) << "a name became markup";
    // The chart draws one line per sensor.
    EXPECT_EQ(page["lines"], 4);
    Json names = Json::array();
    for (const auto& s : sensors) {
        names.push_back(s.shown);
    }
    EXPECT_EQ(page["legend"], names);
    // rfind with position 0 tests whether the status starts with that text.
    EXPECT_EQ(page["status"].get<std::string>().rfind("Readings of ", 0), 0u) << page["status"];

    for (const auto& s : sensors) {
        PutRecord(mbm.bytes(), s.sensor, s.after, s.after - 1, s.after + 1, 5);
    }
    // -0.04 reads 0.0, not -0.0.
    const Json after = {
        {"1", "Living room", "17.2", "16.2", "18.2", "17.0", "normal"},
        {"2", "Desk <b>&amp;</b>", "20.7", "19.7", "21.7", "20.0", "\u2014"},
        {"3", "Caf\xc3\xa9 \"north\"", "22.6", "21.6", "23.6", "22.0", "\u2014"},
        {"4", "<img src=x onerror=\"document.title='hacked'\">", "0.0", "-1.0", "1.0", "0.0",
         "\u2014"},
    };
    EXPECT_TRUE(shows(after)) << page.dump(1) << ReadFile(monitorOut);

    // The page ran under its policy without anything refused, and nothing failed to load.
    const Json log = browser.Command("POST", "/se/log", {{"type", "browser"}});
    ASSERT_TRUE(log.is_array()) << log.dump();
    for (const Json& entry : log) {
        EXPECT_NE(entry.value("level", ""), "SEVERE") << entry.dump();
    }

    const std::string png = Base64Decode(browser.Command("GET", "/screenshot").get<std::string>());
    // The screenshot arrives as base64, and the decoded bytes must start with the 8-byte PNG
    // signature.
    EXPECT_EQ(png.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    // Binary mode writes the decoded bytes unchanged.
    std::ofstream(QUELMOR_WEB_SCREENSHOT, std::ios::binary) << png;
    std::cout << "screenshot: " << QUELMOR_WEB_SCREENSHOT << "\n";
}

} // namespace
