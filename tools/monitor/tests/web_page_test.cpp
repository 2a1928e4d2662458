// The live web page's server side: what each path answers (headers, policy, HEAD, unknown
// paths) and the readings' JSON for a small state of the engine.

#include "http_client.h"
#include "metrics_export.h"
#include "monitor_engine.h"
#include "monitor_support.h"
#include "readings_json.h"
#include "web_files.h"
#include "web_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <set>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Searches the built-in web files by name and returns an empty string when none matches; the
// assertion on index.html catches that case.
std::string FileContents(std::string_view name) {
    for (const WebFile& f : WebFiles()) {
        if (f.name == name) {
            return std::string(f.contents);
        }
    }
    return {};
}

TEST(WebPageRoutesTest, EachPathAnswersWithItsTypeAndHeadersAndOthersAreNotFound) {
    MetricsServer server;
    AddWebPage(server.routes(), R"({"sensors":[]})");
    server.SetText("quelmor_up 1\n");
    // Port 0 lets the system choose a free port, and an empty string from Start means the server
    // is listening.
    ASSERT_EQ(server.Start("127.0.0.1", 0), "");

    const std::string page = FileContents("index.html");
    ASSERT_FALSE(page.empty());
    const struct {
        std::string method;
        std::string target;
        int status;
        std::string type; // Content-Type; "" for none checked
        std::string body;
        // The page is served only at "/", with the query ignored. /index.html, a trailing slash
        // and a path with .. are all unknown. The page files revalidate with no-cache, the
        // readings are never stored and /metrics sets no cache header.
        std::string cache;
    } cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", page, "no-cache"},
        {"GET", "/?refresh=1", 200, "text/html; charset=utf-8", page, "no-cache"},
        {"GET", "/monitor.js", 200, "text/javascript; charset=utf-8", FileContents("monitor.js"),
         "no-cache"},
        {"GET", "/monitor.css", 200, "text/css; charset=utf-8", FileContents("monitor.css"),
         "no-cache"},
        {"GET", "/api/readings", 200, "application/json", R"({"sensors":[]})", "no-store"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "quelmor_up 1\n", ""},
        {"GET", "/index.html", 404, "", "not found\n", ""},
        {"GET", "/api/readings/", 404, "", "not found\n", ""},
        {"GET", "/../etc/passwd", 404, "", "not found\n", ""},
        {"POST", "/", 405, "", "only GET and HEAD\n", ""},
    };
    for (const auto& c : cases) {
        const FetchedResponse r = Fetch(server.port(), c.method, c.target, "", 5s);
        const std::string what = c.method + " " + c.target + ": " + r.head;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.body, c.body) << what;
        EXPECT_EQ(r.header("Cache-Control"), c.cache) << what;
        if (!c.type.empty()) {
            EXPECT_EQ(r.header("Content-Type"), c.type) << what;
        }
        // Every path of the page, and only those, goes with the policy.
        const bool pagePath = c.status == 200 && c.target != "/metrics";
        EXPECT_EQ(r.header("Content-Security-Policy"), pagePath ? WebPagePolicy : "") << what;
        EXPECT_EQ(r.header("X-Content-Type-Options"), pagePath ? "nosniff" : "") << what;
    }

    // HEAD: the page's headers and length, no body.
    const FetchedResponse head = Fetch(server.port(), "HEAD", "/", "", 5s);
    EXPECT_EQ(head.status, 200);
    // HEAD reports the length the GET body would have.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(page.size()));
    EXPECT_EQ(head.header("Content-Security-Policy"), WebPagePolicy);
    EXPECT_EQ(head.body, "");

    // The readings change under the server; a body set for a path never added stays unknown.
    server.routes().SetBody(ReadingsPath, R"({"sensors":[1]})");
    server.routes().SetBody("/new", "x");
    EXPECT_EQ(Fetch(server.port(), "GET", ReadingsPath).body, R"({"sensors":[1]})");
    // SetBody only replaces the body of a path already added; it creates no new route.
    EXPECT_EQ(Fetch(server.port(), "GET", "/new").status, 404);

    // The page runs no inline script, and everything it loads is served here.
    const std::regex script("<script([^>]*)>");
    // The group captures the attributes of each opening script tag, and each one must load its
    // code through src.
    for (auto s = std::sregex_iterator(page.begin(), page.end(), script);
         s != std::sregex_iterator(); ++s) {
        EXPECT_NE((*s)[1].str().find(" src=\""), std::string::npos) << s->str();
    }
    const std::regex reference("(?:src|href)=\"([^\"]*)\"");
    std::set<std::string> loaded;
    // Each src or href value other than a data: URI is fetched from the root and must answer 200.
    // The set then confirms that both the script and the style sheet are referenced.
    for (auto s = std::sregex_iterator(page.begin(), page.end(), reference);
         s != std::sregex_iterator(); ++s) {
        const std::string target = (*s)[1].str();
        if (target.rfind("data:", 0) != 0) {
            loaded.insert(target);
            EXPECT_EQ(Fetch(server.port(), "GET", "/" + target).status, 200) << target;
        }
    }
    EXPECT_TRUE(loaded.count("monitor.js") == 1 && loaded.count("monitor.css") == 1);
}

class ReadingsJsonTest : public ::testing::Test {
protected:
    std::string tag = std::to_string(getpid());
    TestArea mbm{"quelmor-webtest-" + tag + "-mbm", MbmAreaSize, 0};
    TestArea companion{"quelmor-webtest-" + tag + "-comp", CompanionAreaSize, 0};

    // Points the engine at this fixture's test areas instead of the defaults.
    MonitorConfig Config() {
        MonitorConfig c;
        c.mbmName = mbm.name();
        c.companionName = companion.name();
        return c;
    }
};

TEST_F(ReadingsJsonTest, HoldsEverySensorWithItsNameAlarmAndLastHour) {
    MonitorConfig config = Config();
    const std::string desk = "Desk \"left\" <b>&amp;</b> caf\xc3\xa9\n\\";
    config.sensorNames[3] = desk;
    // Sensor 3's high limit of 20 against the current 21.5 gives "high". Sensor 7's low limit of 5
    // against 8 gives "normal". Sensor 12 has no limits and shows "off".
    config.alarms[3] = AlarmLimits{20.0, std::nullopt, 0};
    config.alarms[7] = AlarmLimits{std::nullopt, 5.0, 0};
    config.httpEnabled = true;
    config.httpPort = 0;
    MonitorEngine engine(config);
    ASSERT_GT(engine.metricsPort(), 0);

    // 1797566400 seconds is the time the JSON must report, 2026-12-18T04:00:00Z.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1797566400));
    const auto ms = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    // Readings two hours ago (outside the hour), half an hour ago, a minute ago without a
    // temperature, and now.
    const std::pair<std::chrono::seconds, double> readings[] = {
        {-7200s, 30}, {-1800s, 25}, {-60s, NoTemperature}, {0s, 21.5}};
    double steady = 0;
    for (const auto& [ago, value] : readings) {
        PutRecord(mbm.bytes(), 3, value, 20, 23, 4);
        PutRecord(mbm.bytes(), 7, 8, 6, 9, 2);
        PutRecord(mbm.bytes(), 12, NoTemperature, NoTemperature, NoTemperature, 0);
        // Each readout gets the next steady second together with its own wall time, which stamps
        // the history points.
        engine.Read(steady++, wall + ago);
    }

    const std::string text = ReadingsJson(engine, wall);
    // Every byte must be printable ASCII. The name's quotes, markup, é, newline and backslash must
    // therefore all arrive escaped.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) {
                                return static_cast<unsigned char>(c) >= 0x20 &&
                                       static_cast<unsigned char>(c) < 0x80;
                            }))
        << "one line of ASCII: " << text;
    const Json json = Json::parse(text);
    EXPECT_EQ(json["time"], "2026-12-18T04:00:00Z");
    EXPECT_EQ(json["time_ms"], ms(wall));
    EXPECT_EQ(json["span"], 3600);
    ASSERT_EQ(json["sensors"].size(), 3u) << text;

    const Json& s3 = json["sensors"][0];
    EXPECT_EQ(s3["sensor"], 3);
    EXPECT_EQ(s3["name"], desk);
    EXPECT_EQ(s3["current"], 21.5);
    EXPECT_EQ(s3["lowest"], 20);
    EXPECT_EQ(s3["highest"], 23);
    EXPECT_EQ(s3["average"], 21); // the total as the peer holds it, 84, over 4
    EXPECT_EQ(s3["count"], 4);
    EXPECT_EQ(s3["alarm"], "high");
    // The reading from two hours ago falls outside the hour and is dropped; the readout without a
    // temperature is a null point.
    EXPECT_EQ(s3["history"], Json::parse("[[" + std::to_string(ms(wall - 1800s)) + ",25],[" +
                                         std::to_string(ms(wall - 60s)) + ",null],[" +
                                         std::to_string(ms(wall)) + ",21.5]]"));

    const Json& s7 = json["sensors"][1];
    EXPECT_EQ(s7["name"], "Sensor 7");
    EXPECT_EQ(s7["alarm"], "normal");
    // Three points, because the readout from 7200 s ago is outside the hour.
    EXPECT_EQ(s7["history"].size(), 3u);

    const Json& s12 = json["sensors"][2];
    EXPECT_EQ(s12["sensor"], 12);
    EXPECT_EQ(s12["alarm"], "off");
    for (const char* field : {"current", "lowest", "highest", "average"}) {
        EXPECT_TRUE(s12[field].is_null()) << field;
    }
    EXPECT_TRUE(s12["history"][2][1].is_null());

    // The server answers what the last readout made.
    EXPECT_EQ(Fetch(engine.metricsPort(), "GET", ReadingsPath).body, text);

    // A full hour at one reading a second comes merged into at most 361 points, all in the hour.
    SensorHistory& history = engine.historyOf(7);
    // 7201 points one second apart fill the two hours up to later, with values cycling through 10
    // to 16. Add takes seconds on the same scale as later, so only the last 3600 points fall
    // inside the hour.
    const auto later = wall + 24h;
    const double now = std::chrono::duration<double>(later.time_since_epoch()).count();
    for (int i = 0; i <= 7200; ++i) {
        history.Add(now - 7200 + i, 10 + i % 7);
    }
    const Json merged = Json::parse(ReadingsJson(engine, later))["sensors"][1];
    // 3600 seconds merged into at most 361 points is about one point per ten seconds. A merged
    // value must stay within 10 to 16, the range of the points merged into it.
    ASSERT_LE(merged["history"].size(), 361u);
    EXPECT_GE(merged["history"].size(), 359u);
    for (const Json& point : merged["history"]) {
        EXPECT_GE(point[0].get<std::int64_t>(), ms(later - 1h));
        EXPECT_GE(point[1].get<double>(), 10);
        EXPECT_LE(point[1].get<double>(), 16);
    }
}

} // namespace
