// The CSV log read back: whole rows with the header once, each with its sensor's name, and
// rotation by size and away from a log of an older form.

#include "csv_log.h"
#include "metrics_export.h"
#include "monitor_engine.h"
#include "monitor_support.h"
#include "reading_format.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace std::chrono;

const system_clock::time_point Noon = sys_days{2026y / 12 / 17} + 12h;

TEST(CsvLogTest, RowsAreAppendedAfterOneHeader) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    CsvLog log(path, 1 << 20, 3);
    const SensorNames names = {{3, "Desk, \"left\""}};
    const SensorRecord first[] = {Record(3, 22, 4), Record(12, NoTemperature, 0)};
    ASSERT_EQ(log.Append(Noon, first, names), "");
    const SensorRecord second[] = {Record(3, 23, 5)};
    ASSERT_EQ(log.Append(Noon + 1s, second, names), "");
    EXPECT_EQ(log.Append(Noon + 2s, {}, names), "") << "nothing changed, nothing written";
    EXPECT_EQ(ReadFile(path), "time,sensor,current,lowest,highest,count,average,name\n"
                              "2026-12-17T12:00:00Z,3,22,21,23,4,22,\"Desk, \"\"left\"\"\"\n"
                              "2026-12-17T12:00:00Z,12,,-256,-254,0,,Sensor 12\n"
                              "2026-12-17T12:00:01Z,3,23,22,24,5,23,\"Desk, \"\"left\"\"\"\n");

    // A second log on the same file (say, after a restart) goes on after what is there.
    CsvLog again(path, 1 << 20, 3);
    ASSERT_EQ(again.Append(Noon + 3s, second), "");
    const std::string text = ReadFile(path);
    const std::string tail = "2026-12-17T12:00:01Z,3,23,22,24,5,23,\"Desk, \"\"left\"\"\"\n"
                             "2026-12-17T12:00:03Z,3,23,22,24,5,23,Sensor 3\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("time,", 1), std::string::npos) << "no second header";
}

TEST(CsvLogTest, RotatesBySizeKeepingWholeRows) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    CsvLog log(path, 1024, 2); // each row is 46 bytes, the header 54
    for (int i = 0; i < 200; ++i) {
        const SensorRecord r[] = {Record(3, 22, 10 + i % 10)};
        ASSERT_EQ(log.Append(Noon + seconds(i), r), "") << i;
    }
    for (const std::string& name : {path, path + ".1", path + ".2"}) {
        const std::string text = ReadFile(name);
        SCOPED_TRACE(name);
        EXPECT_LE(text.size(), 1024u);
        EXPECT_GT(text.size(), 900u) << "filled before it was rotated";
        EXPECT_EQ(text.rfind("time,sensor,current,lowest,highest,count,average,name\n", 0), 0u);
        EXPECT_EQ(text.back(), '\n');
        std::stringstream lines(text);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            ASSERT_EQ(std::count(line.begin(), line.end(), ','), 7) << line;
            ASSERT_EQ(line.rfind("2026-12-17T12:0", 0), 0u) << line;
        }
    }
    EXPECT_FALSE(std::ifstream(path + ".3").good()) << "only two old files are kept";
    // The newest row is in the current file, the oldest kept ones in .2.
    EXPECT_NE(ReadFile(path).find("2026-12-17T12:03:19Z,3,"), std::string::npos);
    EXPECT_EQ(ReadFile(path + ".2").find("2026-12-17T12:00:00Z"), std::string::npos)
        << "the first rows were rotated out";
}

// The file size limit stops a write part way through a row, as a full disk does: the part is
// undone, the failure said once, the rows counted as dropped; with room again the log goes on
// with whole rows.
TEST(CsvLogTest, ARowThatDoesNotFitIsUndoneAndCounted) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    CsvLog log(path, 1 << 20, 3);
    const SensorRecord first[] = {Record(3, 22, 4)};
    ASSERT_EQ(log.Append(Noon, first), "");
    const std::string before = ReadFile(path); // header (54 bytes) and one row (46)
    ASSERT_EQ(before.size(), 100u);

    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN; // or the limit would end the test
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit tight{114, saved.rlim_max}; // room for 14 more bytes: part of a row
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const SensorRecord two[] = {Record(3, 23, 5), Record(4, 30, 1)};
    const std::string error = log.Append(Noon + 1s, two);
    const SensorRecord one[] = {Record(3, 24, 6)};
    const std::string again = log.Append(Noon + 2s, one);
    const std::string whileFull = ReadFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_NE(error.find("cannot write " + path + ": " + std::strerror(EFBIG)), std::string::npos)
        << error;
    EXPECT_EQ(again, "") << "said once";
    EXPECT_EQ(whileFull, before) << "no part of a row left";
    EXPECT_EQ(log.dropped(), 3u);
    EXPECT_NE(log.failure(), "");

    ASSERT_EQ(log.Append(Noon + 3s, one), "");
    EXPECT_EQ(log.failure(), "");
    EXPECT_EQ(log.dropped(), 3u) << "the count stays";
    EXPECT_EQ(ReadFile(path), before + "2026-12-17T12:00:03Z,3,24,23,25,6,24,Sensor 3\n");
}

// A torn row at the end of the file (a crash mid-write, a cut that failed): the next rows start
// on a line of their own.
TEST(CsvLogTest, RowsAfterATornRowStartOnTheirOwnLine) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    std::ofstream(path) << NamedCsvHeader << "\n2026-1";
    CsvLog log(path, 1 << 20, 3);
    const SensorRecord one[] = {Record(3, 22, 4)};
    ASSERT_EQ(log.Append(Noon, one), "");
    EXPECT_EQ(ReadFile(path), std::string(NamedCsvHeader) +
                                  "\n2026-1\n"
                                  "2026-12-17T12:00:00Z,3,22,21,23,4,22,Sensor 3\n");
}

// A log of the form before names (seven columns) is not continued with rows of eight: it is
// rotated aside whole, and the new file starts with the new header.
TEST(CsvLogTest, ALogOfTheOlderFormIsRotatedAsideBeforeTheFirstRow) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    const std::string old = std::string(CsvHeader) + "\n2026-12-16T12:00:00Z,3,22,21,23,4,22\n";
    std::ofstream(path) << old;
    std::ofstream(path + ".1") << "older still\n";
    CsvLog log(path, 1 << 20, 3);
    const SensorRecord one[] = {Record(3, 22, 4)};
    ASSERT_EQ(log.Append(Noon, one), "");
    ASSERT_EQ(log.Append(Noon + 1s, one), "");
    EXPECT_EQ(ReadFile(path + ".1"), old);
    EXPECT_EQ(ReadFile(path + ".2"), "older still\n");
    EXPECT_EQ(ReadFile(path), std::string(NamedCsvHeader) +
                                  "\n2026-12-17T12:00:00Z,3,22,21,23,4,22,Sensor 3\n"
                                  "2026-12-17T12:00:01Z,3,22,21,23,4,22,Sensor 3\n");
}

// The log's and the textfile's folders are made when missing (the default place in a fresh
// home): the log's and the log itself for their owner only, the textfile's and the textfile
// readable by all (node_exporter reads it as a user of its own), whatever the umask; folders
// that are there are left as they are.
TEST(CsvLogTest, MissingFoldersAreMadeWithTheModesTheirReadersNeed) {
    TempDir dir;
    struct Writer {
        const char* what;
        std::function<std::string(const std::string&)> write;
        mode_t folders;
        mode_t file;
    };
    const Writer writers[] = {
        {"CSV log",
         [](const std::string& path) {
             const SensorRecord r[] = {Record(3, 22, 4)};
             return CsvLog(path, 1 << 20, 3).Append(Noon, r);
         },
         0700, 0600},
        {"Prometheus textfile",
         [](const std::string& path) { return WriteTextfile(path, "quelmor_up 1\n"); }, 0755, 0644},
    };
    ASSERT_EQ(mkdir(dir.file("there").c_str(), 0750), 0);
    const mode_t umaskWas = umask(077); // a careful user's
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        const std::string top = dir.file(std::string("there/") + w.what);
        const std::string path = top + "/share/quelmor/out";
        ASSERT_EQ(w.write(path), "");
        EXPECT_FALSE(ReadFile(path).empty());
        for (const std::string& folder : {top, top + "/share", top + "/share/quelmor"}) {
            struct stat st {};
            ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 0777, w.folders) << folder;
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, w.file);
        ASSERT_EQ(w.write(path), "") << "and again, into the folders now there";
    }
    umask(umaskWas);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("there").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u) << "left as it was";
}

TEST(CsvLogTest, AnUnwritablePlaceIsReported) {
    TempDir dir;
    std::ofstream(dir.file("file")) << "a file, not a folder";
    CsvLog log(dir.file("file/log.csv"), 1 << 20, 3);
    const SensorRecord r[] = {Record(3, 22, 4)};
    EXPECT_NE(log.Append(Noon, r).find("cannot open"), std::string::npos);
}

// A field that is not a number is no value, and an area that keeps it there holds still: one
// row when it appears, none at the readouts after.
TEST(CsvLogTest, NotANumberIsNoValueAndNoChangeAtEveryReadout) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SensorRecord held = Record(3, 22, 4);
    held.current = nan;
    held.total = nan;
    EXPECT_EQ(held, held);
    SensorRecord other = held;
    other.current = 22;
    EXPECT_NE(held, other);

    TempDir dir;
    const std::string tag = std::to_string(getpid());
    TestArea mbm("quelmor-montest-" + tag + "-nan-mbm", MbmAreaSize, 0);
    MonitorConfig config;
    config.mbmName = "quelmor-montest-" + tag + "-nan-mbm";
    config.companionName = "quelmor-montest-" + tag + "-nan-none";
    config.csvEnabled = true;
    config.csvPath = dir.file("log.csv");
    MonitorEngine engine(config);
    PutRecord(mbm.bytes(), 3, 22, 21, 23, 4);
    std::memcpy(mbm.bytes().data() + MbmEntryOffset(3) + MbmField::Current, &nan, sizeof nan);
    std::memcpy(mbm.bytes().data() + MbmEntryOffset(3) + MbmField::Lowest, &nan, sizeof nan);
    EXPECT_EQ(engine.Read(0, Noon).changed.size(), 1u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(engine.Read(i, Noon + seconds(i)).changed.empty()) << "readout " << i;
    }
    EXPECT_EQ(ReadFile(config.csvPath), "time,sensor,current,lowest,highest,count,average,name\n"
                                        "2026-12-17T12:00:00Z,3,,,23,4,22,Sensor 3\n");
}

} // namespace
