// The CSV log read back: whole rows with the header once, and rotation by size.

#include "csv_log.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

SensorRecord Record(int sensor, double current, int count) {
    SensorRecord r;
    r.sensor = sensor;
    r.current = current;
    r.lowest = current - 1;
    r.highest = current + 1;
    r.count = count;
    r.total = static_cast<long double>(current) * count;
    return r;
}

const system_clock::time_point Noon = sys_days{2026y / 12 / 17} + 12h;

TEST(CsvLogTest, RowsAreAppendedAfterOneHeader) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    CsvLog log(path, 1 << 20, 3);
    const SensorRecord first[] = {Record(3, 22, 4), Record(12, NoTemperature, 0)};
    ASSERT_EQ(log.Append(Noon, first), "");
    const SensorRecord second[] = {Record(3, 23, 5)};
    ASSERT_EQ(log.Append(Noon + 1s, second), "");
    EXPECT_EQ(log.Append(Noon + 2s, {}), "") << "nothing changed, nothing written";
    EXPECT_EQ(ReadFile(path), "time,sensor,current,lowest,highest,count,average\n"
                              "2026-12-17T12:00:00Z,3,22,21,23,4,22\n"
                              "2026-12-17T12:00:00Z,12,,-256,-254,0,\n"
                              "2026-12-17T12:00:01Z,3,23,22,24,5,23\n");

    // A second log on the same file (say, after a restart) goes on after what is there.
    CsvLog again(path, 1 << 20, 3);
    ASSERT_EQ(again.Append(Noon + 3s, second), "");
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(text.size() - 74), "2026-12-17T12:00:01Z,3,23,22,24,5,23\n"
                                             "2026-12-17T12:00:03Z,3,23,22,24,5,23\n");
    EXPECT_EQ(text.find("time,", 1), std::string::npos) << "no second header";
}

TEST(CsvLogTest, RotatesBySizeKeepingWholeRows) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    CsvLog log(path, 1024, 2); // each row is 37 bytes, the header 49
    for (int i = 0; i < 200; ++i) {
        const SensorRecord r[] = {Record(3, 22, 10 + i % 10)};
        ASSERT_EQ(log.Append(Noon + seconds(i), r), "") << i;
    }
    for (const std::string& name : {path, path + ".1", path + ".2"}) {
        const std::string text = ReadFile(name);
        SCOPED_TRACE(name);
        EXPECT_LE(text.size(), 1024u);
        EXPECT_GT(text.size(), 900u) << "filled before it was rotated";
        EXPECT_EQ(text.rfind("time,sensor,current,lowest,highest,count,average\n", 0), 0u);
        EXPECT_EQ(text.back(), '\n');
        std::stringstream lines(text);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            ASSERT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
            ASSERT_EQ(line.rfind("2026-12-17T12:0", 0), 0u) << line;
        }
    }
    EXPECT_FALSE(std::ifstream(path + ".3").good()) << "only two old files are kept";
    // The newest row is in the current file, the oldest kept ones in .2.
    EXPECT_NE(ReadFile(path).find("2026-12-17T12:03:19Z,3,"), std::string::npos);
    EXPECT_EQ(ReadFile(path + ".2").find("2026-12-17T12:00:00Z"), std::string::npos)
        << "the first rows were rotated out";
}

TEST(CsvLogTest, AnUnwritablePlaceIsReported) {
    TempDir dir;
    CsvLog log(dir.file("no/such/dir/log.csv"), 1 << 20, 3);
    const SensorRecord r[] = {Record(3, 22, 4)};
    EXPECT_NE(log.Append(Noon, r).find("cannot open"), std::string::npos);
}

} // namespace
