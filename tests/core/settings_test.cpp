// LoadSettings and the write groups on the settings file, and bad input: every read gives the
// value or the default, every write keeps the other bytes.
#include "core/acquisition/channels.h"
#include "core/settings/number_text.h"
#include "core/settings/profile_file.h"
#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "core/settings/settings_keys.h"
#include "platform/atomic_file.h"
#include "support/settings_fixture.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// LoadSettings and the write groups

class SettingsTest : public SettingsFileTest {};

// One row of the load table: the file's whole text, a label for failures, a getter that reads the
// global under test widened to long (so bool, 8-bit and 16-bit globals compare alike), and what
// that getter must give after LoadSettings.
struct LoadCase {
    std::string file;
    const char* what;
    std::function<long()> actual;
    long expected;
};

TEST_F(SettingsTest, NoFileLoadsTheDefaultsAndCreatesNoFile) {
    // Every global is first set away from its default, so each expectation below shows that
    // LoadSettings overwrote it rather than left it as it was.
    TimeMess = 99;
    Mini = ShowWarning = true;
    for (int n = 1; n <= 4; ++n) {
        Channels[n].A = Channels[n].B = Channels[n].C = 1;
        Channels[n].Active = true;
        Channels[n].MBM = 30;
    }
    LoadSettings();
    EXPECT_EQ(TimeMess, 5);
    EXPECT_FALSE(Mini);
    EXPECT_FALSE(ShowWarning);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(Channels[n].A, 0);
        EXPECT_EQ(Channels[n].B, 0);
        EXPECT_EQ(Channels[n].C, 0);
        EXPECT_FALSE(Channels[n].Active);
        // The sensor number's default follows the channel: channel 1 gives 4, channel 4 gives 7.
        EXPECT_EQ(Channels[n].MBM, n + 3);
    }
    // Loading with no file must not create one.
    EXPECT_TRUE(entries().empty());
}

TEST_F(SettingsTest, LoadTakesWidthsAndDefaultsOfEachKey) {
    const auto timeMess = [] { return long{TimeMess}; };
    // Factories that bind the channel number now and read the global only when the case is
    // checked, after its load.
    const auto mbm = [](int n) { return [n] { return long{Channels[n].MBM}; }; };
    const auto active = [](int n) { return [n] { return long{Channels[n].Active}; }; };
    // Integers keep only the global's width: 70000 - 65536 = 4464 for the 16-bit TimeMess, 260 -
    // 256 = 4 for an 8-bit MBM, and -1 becomes 65535 or 255. Any nonzero integer is true for
    // Active, while "true" does not convert and gives the default. "MBM4 missing" reuses the MBM3
    // file to show that another key's bad value leaves MBM4 at its default of 7.
    const LoadCase cases[] = {
        {"[Options]\nTimeMess=70000\n", "TimeMess low 16 bits", timeMess, 4464},
        {"[Options]\nTimeMess=-1\n", "TimeMess -1", timeMess, 65535},
        {"[Options]\nTimeMess=0\n", "TimeMess 0", timeMess, 0},
        {"[Options]\nTimeMess=60\n", "TimeMess 60", timeMess, 60},
        {"[Options]\nTimeMess=$FFFF0010\n", "TimeMess hex", timeMess, 16},
        {"[Options]\nTimeMess=5.5\n", "TimeMess not an integer", timeMess, 5},
        {"[options]\ntimemess=9\n", "lower-case names", timeMess, 9},
        {"[OPTIONS]\r\nTIMEMESS = 11 \r\n", "upper-case names", timeMess, 11},
        {"[Sensors]\nMBM1=260\n", "MBM1 low 8 bits", mbm(1), 4},
        {"[Sensors]\nMBM2=0x10\n", "MBM2 hex", mbm(2), 16},
        {"[Sensors]\nMBM3=abc\n", "MBM3 default", mbm(3), 6},
        {"[Sensors]\nMBM4=-1\n", "MBM4 -1", mbm(4), 255},
        {"[Sensors]\nMBM3=abc\n", "MBM4 missing", mbm(4), 7},
        {"[Sensors]\nActive1=2\n", "Active1 2", active(1), 1},
        {"[Sensors]\nActive2=true\n", "Active2 true", active(2), 0},
        {"[Sensors]\nActive3=-1\n", "Active3 -1", active(3), 1},
        {"[Sensors]\nactive4=1\n", "active4", active(4), 1},
        {"[Options]\nMini=1\n", "Mini", [] { return long{Mini}; }, 1},
        {"[Options]\nMini=0\n", "Mini 0", [] { return long{Mini}; }, 0},
        {"[Options]\nShowWarning=x1\n", "ShowWarning", [] { return long{ShowWarning}; }, 1},
        {"[Options]\nShowWarning=yes\n", "ShowWarning yes", [] { return long{ShowWarning}; }, 0},
    };
    for (const LoadCase& c : cases) {
        // Each case starts from the defaults, so a key the file lacks cannot keep the previous
        // case's value.
        ResetOptions();
        ResetAcquisitionState();
        WriteBytes(SettingsFileName, c.file);
        LoadSettings();
        EXPECT_EQ(c.actual(), c.expected) << c.what;
        // Loading only reads: the file's bytes must come back unchanged.
        EXPECT_EQ(ReadBytes(SettingsFileName), c.file) << "loading wrote: " << c.what;
    }
}

TEST_F(SettingsTest, FloatsFollowTheDecimalSeparator) {
    Channels[1].A = 0.5;
    Channels[2].B = 1.25e-7;
    Channels[3].C = -2.0 / 3.0;
    // With a comma as separator, written coefficients use it; AsNewFile gives the expected text
    // with the line ends a newly created file gets.
    DecimalSeparator = ',';
    SaveCoefficients();
    const std::string comma = ReadBytes(SettingsFileName);
    EXPECT_NE(comma.find(AsNewFile("a1=0,5\n")), std::string::npos) << comma;
    EXPECT_NE(comma.find(AsNewFile("b2=1,25E-7\n")), std::string::npos) << comma;
    EXPECT_NE(comma.find(AsNewFile("c3=-0,666666666666667\n")), std::string::npos) << comma;

    // Clearing the coefficients first proves the values below come from the file.
    ResetAcquisitionState();
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0.5);
    EXPECT_EQ(Channels[2].B, 1.25e-7);
    // Two thirds is written with 15 significant digits, so it reads back as that rounded value.
    EXPECT_EQ(Channels[3].C, -0.666666666666667);

    DecimalSeparator = '.';
    // "0,5" does not convert where the separator is a point, so each coefficient takes its default
    // 0.
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0) << "a comma file read where the separator is a point";
    EXPECT_EQ(Channels[2].B, 0);
    EXPECT_EQ(Channels[3].C, 0);

    // A file saved with a point is unreadable in the same way once the separator becomes a comma.
    Channels[1].A = 0.5;
    SaveCoefficients();
    DecimalSeparator = ',';
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0) << "a point file read where the separator is a comma";
}

// Mended: an overflowing coefficient no longer stops the load half-way.
TEST_F(SettingsTest, OverflowingFloatLoadsEverythingThenReportsOnce) {
    // Two keys overflow a double (1E400 and -1E400), and 1E5000 lies beyond even the range that is
    // reported. Keys after the first overflow still load, and one FloatOverflowError comes only at
    // the end.
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=30\nMini=1\n"
                                 "[Sensors]\na1=1.5\nb2=1E400\nc3=-1E400\nc4=2.5\nActive4=1\n"
                                 "MBM4=9\nb1=1E5000\n");
    // Both B values start at 42, so the 0 expected afterwards can only be the default put there by
    // the load.
    Channels[2].B = 42;
    Channels[1].B = 42;
    try {
        LoadSettings();
        ADD_FAILURE() << "the overflow must be reported";
    } catch (const FloatOverflowError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_EQ(TimeMess, 30);
    EXPECT_TRUE(Mini);
    EXPECT_EQ(Channels[1].A, 1.5);
    EXPECT_EQ(Channels[1].B, 0) << "beyond the extended range: the default, silently";
    EXPECT_EQ(Channels[2].B, 0) << "an overflowing value takes the default";
    EXPECT_EQ(Channels[3].C, 0);
    EXPECT_EQ(Channels[4].C, 2.5);
    EXPECT_TRUE(Channels[4].Active);
    EXPECT_EQ(Channels[4].MBM, 9);
    EXPECT_EQ(Channels[3].MBM, 6);
}

TEST_F(SettingsTest, WriteGroupsWriteTheirKeysInOrder) {
    TimeMess = 17;
    Mini = true;
    SaveOptions();
    for (int n = 1; n <= 4; ++n) {
        Channels[n].A = n;
        // n / 10.0 and n * 1e-7 show the shortest text being written, e.g. "0.1" and "1E-7" for
        // channel 1.
        Channels[n].B = n / 10.0;
        Channels[n].C = n * 1e-7;
    }
    SaveCoefficients();
    Channels[2].Active = true;
    SaveChannelActive(2);
    Channels[3].MBM = 32;
    SaveChannelMBM(3);
    EXPECT_EQ(ReadBytes(SettingsFileName),
              AsNewFile("[Options]\nTimeMess=17\nMini=1\nShowWarning=0\n"
                        "[Sensors]\n"
                        "a1=1\nb1=0.1\nc1=1E-7\n"
                        "a2=2\nb2=0.2\nc2=2E-7\n"
                        "a3=3\nb3=0.3\nc3=3E-7\n"
                        "a4=4\nb4=0.4\nc4=4E-7\n"
                        "Active2=1\nMBM3=32\n"));
    // Only the keys of a group change.
    Channels[2].Active = false;
    // Neither of these two changes is saved: only SaveChannelActive(2) runs, so the file keeps
    // TimeMess=17 and gains no MBM1 key.
    Channels[1].MBM = 200;
    TimeMess = 5;
    SaveChannelActive(2);
    const std::string text = ReadBytes(SettingsFileName);
    EXPECT_NE(text.find(AsNewFile("Active2=0\n")), std::string::npos);
    EXPECT_NE(text.find(AsNewFile("TimeMess=17\n")), std::string::npos);
    EXPECT_EQ(text.find("MBM1"), std::string::npos);
}

TEST_F(SettingsTest, SavedValuesLoadBack) {
    TimeMess = 60;
    ShowWarning = true;
    // Each value with what it reads back as: short decimals come back exactly, two thirds as
    // its 15-digit value.
    const double coefficients[12][2] = {{1.1135e-3, 1.1135e-3},
                                        {2.3657e-4, 2.3657e-4},
                                        {7.9004e-8, 7.9004e-8},
                                        {-1e-20, -1e-20},
                                        {2.0 / 3.0, 0.666666666666667},
                                        {1e15, 1e15},
                                        {0.0001, 0.0001},
                                        {12345.678901, 12345.678901},
                                        {0, 0},
                                        {DBL_MAX, 1.79769313486231e308},
                                        {-0.5, -0.5},
                                        {3, 3}};
    for (int n = 1; n <= 4; ++n) {
        // Three table rows per channel: channel 1 takes rows 0 to 2, channel 4 rows 9 to 11.
        // Column 0 is what is saved, column 1 what it must load back as.
        Channels[n].A = coefficients[3 * (n - 1)][0];
        Channels[n].B = coefficients[3 * (n - 1) + 1][0];
        Channels[n].C = coefficients[3 * (n - 1) + 2][0];
        Channels[n].Active = n % 2 == 0;
        // Sensor numbers 5, 10, 15, 20, and Active on the even channels only.
        Channels[n].MBM = static_cast<uint8_t>(n * 5);
        SaveChannelActive(n);
        SaveChannelMBM(n);
    }
    SaveOptions();
    SaveCoefficients();
    // Resetting before the load means every value checked below came from the file.
    ResetOptions();
    ResetAcquisitionState();
    LoadSettings();
    EXPECT_EQ(TimeMess, 60);
    EXPECT_FALSE(Mini);
    EXPECT_TRUE(ShowWarning);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(Channels[n].Active, n % 2 == 0) << n;
        EXPECT_EQ(Channels[n].MBM, n * 5) << n;
        EXPECT_EQ(Channels[n].A, coefficients[3 * (n - 1)][1]) << n;
        EXPECT_EQ(Channels[n].B, coefficients[3 * (n - 1) + 1][1]) << n;
        EXPECT_EQ(Channels[n].C, coefficients[3 * (n - 1) + 2][1]) << n;
    }
    // Channel 2's B is the two-thirds row; this shows the loaded value really is the 15-digit
    // rounding and not the original double.
    EXPECT_NE(Channels[2].B, 2.0 / 3.0);
}

// The table of keys, walked: each key alone in a file fills its own global and no other, each
// other key keeps its default, and the key's write group writes it back under its section.
double GlobalValue(const SettingKey& key) {
    // key.global holds a pointer to one of several global types; visit dereferences whichever it
    // is and widens it to double, so any key compares with its def.
    return std::visit([](auto* global) { return static_cast<double>(*global); }, key.global);
}

// The Save call that writes this key's group; the per-channel groups write only the key's own
// channel.
void SaveGroupOf(const SettingKey& key) {
    switch (key.group) {
    case SettingGroup::Options:
        return SaveOptions();
    case SettingGroup::Coefficients:
        return SaveCoefficients();
    case SettingGroup::ChannelActive:
        return SaveChannelActive(key.channel);
    case SettingGroup::ChannelMBM:
        return SaveChannelMBM(key.channel);
    }
}

TEST_F(SettingsTest, EveryKeyOfTheTableFillsItsGlobalAndIsWrittenByItsGroup) {
    const std::vector<SettingKey>& keys = SettingKeys();
    // Three option keys plus five keys (a, b, c, Active, MBM) for each channel.
    ASSERT_EQ(keys.size(), 3U + 5U * ChannelCount);
    std::set<std::string> names;
    for (const SettingKey& key : keys) {
        // A section/name pair seen twice would make insert return false.
        EXPECT_TRUE(names.insert(std::string(key.section) + "/" + key.name).second) << key.name;
        ResetOptions();
        ResetAcquisitionState();
        // Each key alone in its section with the value 3.
        const std::string file = "["s + key.section + "]\n" + key.name + "=3\n";
        WriteBytes(SettingsFileName, file);
        LoadSettings();
        // A boolean global reads 3 as true, which widens to 1.
        EXPECT_EQ(GlobalValue(key), std::holds_alternative<bool*>(key.global) ? 1 : 3) << key.name;
        for (const SettingKey& other : keys) {
            if (&other != &key) {
                EXPECT_EQ(GlobalValue(other), other.def) << key.name << " filled " << other.name;
            }
        }
        // Removing the file makes the group write create a fresh one; rfind at position 0 then
        // checks that it begins with the key's section header.
        fs::remove(SettingsFileName);
        SaveGroupOf(key);
        const std::string text = ReadBytes(SettingsFileName);
        EXPECT_EQ(text.rfind(AsNewFile("["s + key.section + "]\n"), 0), 0U) << text;
        // The leading line break makes sure the name starts a line and is not the tail of a longer
        // name.
        EXPECT_NE(text.find(AsNewFile("\n"s + key.name + "=")), std::string::npos) << text;
    }
}

TEST_F(SettingsTest, StartRewritesAnActiveKeyAsOne) {
    // 5 is not 1 but loads as true; saving that same state must rewrite the value as 1, in place,
    // keeping the LF ends.
    WriteBytes(SettingsFileName, "[Sensors]\nActive2=5\n");
    LoadSettings();
    ASSERT_TRUE(Channels[2].Active);
    SaveChannelActive(2);
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Sensors]\nActive2=1\n");
}

TEST_F(SettingsTest, UnknownSectionsAndKeysSurviveEveryWrite) {
    WriteBytes(SettingsFileName, "; written by hand\r\n"
                                 "[Display]\r\nColour=blue\r\n\r\n"
                                 "[Options]\r\nTimeMess=10\r\nLanguage=de\r\n\r\n"
                                 "[Sensors]\r\n; channel 1 is the boiler\r\nName1=Boiler\r\n"
                                 "a1=1\r\n"
                                 "[Zzz]\r\nlast=1");
    LoadSettings();
    TimeMess = 20;
    SaveOptions();
    Channels[1].A = 2;
    SaveCoefficients();
    Channels[4].Active = true;
    SaveChannelActive(4);
    Channels[4].MBM = 12;
    SaveChannelMBM(4);
    // Changed keys are rewritten in place; missing keys go after the section's last key line,
    // ahead of its blank line or the next header, in the file's CR LF; the last line keeps having
    // no line end.
    EXPECT_EQ(ReadBytes(SettingsFileName),
              "; written by hand\r\n"
              "[Display]\r\nColour=blue\r\n\r\n"
              "[Options]\r\nTimeMess=20\r\nLanguage=de\r\nMini=0\r\nShowWarning=0\r\n\r\n"
              "[Sensors]\r\n; channel 1 is the boiler\r\nName1=Boiler\r\n"
              "a1=2\r\nb1=0\r\nc1=0\r\na2=0\r\nb2=0\r\nc2=0\r\na3=0\r\nb3=0\r\nc3=0\r\n"
              "a4=0\r\nb4=0\r\nc4=0\r\nActive4=1\r\nMBM4=12\r\n"
              "[Zzz]\r\nlast=1");
}

TEST_F(SettingsTest, RefusedGroupWriteRaisesAndKeepsTheFile) {
    const std::string old = "[Options]\nTimeMess=5\n";
    WriteBytes(SettingsFileName, old);
    // A read-only file; every group write below must be refused.
    ASSERT_EQ(::chmod(SettingsFileName, 0444), 0);
    TimeMess = 30;
    EXPECT_THROW(SaveOptions(), SettingsWriteError);
    EXPECT_THROW(SaveCoefficients(), SettingsWriteError);
    EXPECT_THROW(SaveChannelActive(1), SettingsWriteError);
    EXPECT_THROW(SaveChannelMBM(1), SettingsWriteError);
    // A refused write raises but changes no global.
    EXPECT_EQ(TimeMess, 30) << "the in-memory value stays";
    EXPECT_EQ(ReadBytes(SettingsFileName), old);
    ::chmod(SettingsFileName, 0644);
}

// ---------------------------------------------------------------------------------------------
// Bad input: every read gives the value or the default, every write keeps the other bytes.

// after must be before with one stretch of text put in; gives that text.
std::optional<std::string> insertion(const std::string& before, const std::string& after) {
    // Nothing shorter than before can be an insertion into it.
    if (after.size() < before.size()) {
        return std::nullopt;
    }
    std::size_t head = 0;
    // head ends as the length of the common prefix; after is never shorter than before here, so
    // after[head] is in range.
    while (head < before.size() && before[head] == after[head]) {
        ++head;
    }
    const std::size_t added = after.size() - before.size();
    // Past the inserted stretch, after must end with exactly before's remainder. Example: "abcd"
    // into "abXYcd" gives head 2, added 2, and "cd" matches, so the result is "XY".
    if (after.compare(head + added, std::string::npos, before, head) != 0) {
        return std::nullopt;
    }
    return after.substr(head, added);
}

// True when text is exactly the given lines, in order, with line breaks around them.
bool onlyLines(std::string text, std::initializer_list<const char*> lines) {
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each line is searched from where the previous one was taken out, which enforces their
        // order.
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos) {
            return false;
        }
        text.erase(found, std::string(line).size());
        at = found;
    }
    // Once every line is removed only CR and LF may be left; e.g. "\nMini=0\nShowWarning=0" leaves
    // "\n\n", which passes.
    return text.find_first_not_of("\r\n") == std::string::npos;
}

class BadInputTest : public SettingsTest {
protected:
    struct Written {
        std::string afterOptions; // after SaveOptions
        std::string afterMbm;     // and then SaveChannelMBM(1)
    };

    // Loads the file, then saves the options (TimeMess 44, Mini and ShowWarning off) and sensor
    // number 21 of channel 1, and reads them back.
    Written loadAndSave(const std::string& file, uint16_t expectTime) {
        WriteBytes(SettingsFileName, file);
        LoadSettings();
        // expectTime is what the bad file's TimeMess must load as.
        EXPECT_EQ(TimeMess, expectTime);
        TimeMess = 44;
        Mini = ShowWarning = false;
        SaveOptions();
        Written written;
        written.afterOptions = ReadBytes(SettingsFileName);
        Channels[1].MBM = 21;
        SaveChannelMBM(1);
        written.afterMbm = ReadBytes(SettingsFileName);
        ResetOptions();
        ResetAcquisitionState();
        // Reloading from the defaults shows the values written over the bad input read back.
        LoadSettings();
        EXPECT_EQ(TimeMess, 44);
        EXPECT_FALSE(Mini);
        EXPECT_FALSE(ShowWarning);
        EXPECT_EQ(Channels[1].MBM, 21);
        return written;
    }
};

// A large file of settings of the past, just within the size limit: read and rewritten whole.
TEST_F(BadInputTest, LargeFileWithinTheLimit) {
    std::string sensors = "[Sensors]\r\n";
    // Lines of about 40 bytes are added until within 200 bytes of the limit, which leaves room for
    // the keys the save adds, about 56 bytes in CR LF.
    for (int i = 0; sensors.size() < MaxProfileFileSize - 200; ++i) {
        sensors +=
            "Unknown" + std::to_string(i) + "=some value of the past " + std::to_string(i) + "\r\n";
    }
    ASSERT_GT(sensors.size(), 20'000u * 40);
    const Written w = loadAndSave(sensors + "[Options]\r\nTimeMess=42\r\n", 42);
    // MBM1 goes after the last line of [Sensors], ahead of [Options]; the missing option keys go
    // at the end of the file.
    EXPECT_TRUE(w.afterMbm == sensors + "MBM1=21\r\n[Options]\r\nTimeMess=44\r\nMini=0\r\n"
                                        "ShowWarning=0\r\n")
        << "the file changed beyond the written keys";
}

#ifndef _WIN32
// Bytes this process has read through system calls so far.
long long BytesReadSoFar() {
    // rchar counts bytes read from any file, this one included, so only a large jump shows the
    // settings file itself was read.
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    // -1 when the file or the field is missing, which makes the test skip.
    return -1;
}

// Files past the size limit, whatever they hold, read as defaults and are never replaced, and
// neither the load nor the refused write reads them; a write that would take a file past the
// limit is refused too.
TEST_F(BadInputTest, FilesOverTheSizeLimit) {
    const std::string settings = "[Options]\nTimeMess=42\n[Sensors]\nActive1=1\nMBM1=9\n";
    struct Case {
        const char* what;
        off_t size; // the file is `settings`, then zero bytes (a hole) up to this size
        bool loads; // within the limit: the load sees the settings
    };
    // The last case sits 2 bytes under the limit: it loads, but writing 30000 over "42" adds 3
    // bytes and would take it 1 byte over.
    const Case cases[] = {
        {"one byte over the limit", static_cast<off_t>(MaxProfileFileSize) + 1, false},
        {"a sparse file of 256 MB", off_t{256} << 20, false},
        {"the first write would take it over the limit", static_cast<off_t>(MaxProfileFileSize) - 2,
         true},
    };
    if (BytesReadSoFar() < 0) {
        GTEST_SKIP() << "no /proc/self/io here";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetOptions();
        ResetAcquisitionState();
        WriteBytes(SettingsFileName, settings);
        // truncate extends the file with zero bytes, so 256 MB needs no writing.
        ASSERT_EQ(::truncate(SettingsFileName, c.size), 0);
        struct stat before {};
        ASSERT_EQ(::stat(SettingsFileName, &before), 0);
        // Only files under 4 MB are kept for the final byte comparison; the sparse one is checked
        // by its size and times.
        const std::string head = c.size < (off_t{4} << 20) ? ReadBytes(SettingsFileName) : "";

        const long long readBefore = BytesReadSoFar();
        // A file over the limit loads the defaults and says so, naming the limit.
        try {
            LoadSettings();
            EXPECT_TRUE(c.loads) << "a file over the limit went unmentioned";
        } catch (const SettingsTooLargeError& e) {
            EXPECT_FALSE(c.loads);
            EXPECT_NE(std::string(e.what()).find(".\\Quelmor.ini is larger than 1048576 bytes"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("left untouched"), std::string::npos);
        }
        // Without a load the globals keep their defaults: TimeMess 5, channel 1 inactive with
        // sensor number 4.
        EXPECT_EQ(TimeMess, c.loads ? 42 : 5);
        EXPECT_EQ(Channels[1].Active, c.loads);
        EXPECT_EQ(Channels[1].MBM, c.loads ? 9 : 4);
        TimeMess = 30000; // three digits more than "42"
        try {
            SaveOptions();
            ADD_FAILURE() << "the write went through";
        } catch (const SettingsWriteError& e) {
            EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini");
        }
        if (!c.loads) {
            // Under 64 KiB read shows that neither the load nor the refused write read a file over
            // the limit.
            EXPECT_LT(BytesReadSoFar() - readBefore, 64 * 1024) << "the file was read";
        }

        struct stat after {};
        ASSERT_EQ(::stat(SettingsFileName, &after), 0);
        // The same inode means no new file was renamed into place; the unchanged size and
        // modification time mean none was written in place either.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (!head.empty()) {
            EXPECT_TRUE(ReadBytes(SettingsFileName) == head) << "the file changed";
        }
        EXPECT_EQ(entries(), std::set<std::string>{SettingsFileName}) << "a file was left";
        ::unlink(SettingsFileName);
    }
}
#endif

TEST_F(BadInputTest, BinaryFileWithNulBytes) {
    // A fixed seed makes the noise the same on every run.
    std::mt19937 rng(1);
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        noise += static_cast<char>(rng() % 256);
    }
    // The test depends on the noise holding at least one NUL byte.
    ASSERT_NE(noise.find('\0'), std::string::npos);
    // Where the noise after the section holds "=" lines, the new keys go after them.
    const std::string head = noise + "\n[Options]\nTimeMess=";
    const std::string tail = "\n" + noise;
    const Written w = loadAndSave(head + "33" + tail, 33);
    // The expected file has only 33 changed to 44; anything else SaveOptions changed must be a
    // single inserted stretch made of its two missing keys.
    const auto options = insertion(head + "44" + tail, w.afterOptions);
    ASSERT_TRUE(options.has_value()) << "SaveOptions changed more than its keys";
    EXPECT_TRUE(onlyLines(*options, {"Mini=0", "ShowWarning=0"}));
    const auto mbm = insertion(w.afterOptions, w.afterMbm);
    ASSERT_TRUE(mbm.has_value()) << "SaveChannelMBM changed more than its key";
    // No [Sensors] section exists, so the write adds one holding just MBM1.
    EXPECT_TRUE(onlyLines(*mbm, {"[Sensors]", "MBM1=21"})) << testing::PrintToString(*mbm);
}

TEST_F(BadInputTest, NulBytesInNamesAndValues) {
    // "\000" then '2' makes the value "1", NUL, "2", which does not convert, so TimeMess loads as
    // 5. "Time\0Mess" is another key. The s suffix keeps the NULs in the string.
    const Written w =
        loadAndSave("[Options]\nTimeMess=1\0002\nTime\0Mess=3\n\0\0\0\n[Sensors]\nMBM2=\0\n"s, 5);
    // New option keys go after "Time\0Mess=3", the section's last line with '=', so ahead of the
    // NUL-only line; every NUL byte is kept.
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess=44\nTime\0Mess=3\nMini=0\nShowWarning=0\n\0\0\0\n"
                          "[Sensors]\nMBM2=\0\nMBM1=21\n"s);
    // A lone NUL is no number: MBM2 keeps its default 5.
    EXPECT_EQ(Channels[2].MBM, 5);
}

TEST_F(BadInputTest, VeryLongLines) {
    // With two noise lines and a 100000-byte value in the file, about 0.96 MB.
    const std::string noise(250'000, 'x'); // three of them and more stay within the size limit
    const std::string longValue(100'000, '7');
    const std::string head = "[Options]\n" + noise + "\n" + noise + "=" + noise +
                             "\nName=" + longValue + "\nTimeMess=" + std::string(5000, ' ');
    const std::string tail = std::string(5000, '\t') + "\n[Sensors]\nMBM2=" + longValue + "\n";
    // The 5000 spaces before the digit and the 5000 tabs after it are trimmed, so TimeMess loads
    // as 8.
    const Written w = loadAndSave(head + "8" + tail, 8);
    EXPECT_EQ(Channels[2].MBM, 5) << "a 100000-digit number is not one";
    // A long value reads back cut to its first 2047 characters.
    EXPECT_EQ(ReadProfileString(SettingsFileName, "Options", "Name"), longValue.substr(0, 2047));
    const auto options = insertion(head + "44" + tail, w.afterOptions);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(onlyLines(*options, {"Mini=0", "ShowWarning=0"}));
    // [Sensors] is the last section, so MBM1 lands at the very end of the file.
    EXPECT_TRUE(w.afterMbm == w.afterOptions + "MBM1=21\n");
}

TEST_F(BadInputTest, LinesWithoutEquals) {
    // "TimeMess" and "TimeMess 9" have no '=' and are not keys, so TimeMess takes its default 5.
    const Written w =
        loadAndSave("[Options]\nTimeMess\nTimeMess 9\njust words\n\n=\n[Sensors]\nMBM1\n", 5);
    // New keys go after the last line holding '=', even the lone "=", and are not placed among the
    // lines without one; with no such line in [Sensors], MBM1 goes straight after the header.
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess\nTimeMess 9\njust words\n\n=\n"
                          "TimeMess=44\nMini=0\nShowWarning=0\n[Sensors]\nMBM1=21\nMBM1\n");
}

TEST_F(BadInputTest, DuplicateSectionsAndKeys) {
    // The first TimeMess in the first [Options] gives the loaded 6.
    const Written w =
        loadAndSave("[Options]\nTimeMess=6\nTimeMess=7\n[Sensors]\nMBM1=1\n[options]\nMini=1\n"
                    "[OPTIONS]\nMini=1\n[sensors]\nMBM1=2\n",
                    6);
    // Section names match whatever their case: a key found in a later duplicate section is
    // rewritten there, as Mini is in [options]; a missing key goes into the first such section;
    // the later duplicates stay as they are.
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess=44\nTimeMess=7\nShowWarning=0\n[Sensors]\nMBM1=21\n"
                          "[options]\nMini=0\n[OPTIONS]\nMini=1\n[sensors]\nMBM1=2\n");
}

TEST_F(BadInputTest, ByteOrderMark) {
    // The byte order mark ahead of the first header does not hide [Options]; it is kept, and the
    // new [Sensors] section uses the file's CR LF.
    const Written w = loadAndSave("\xEF\xBB\xBF[Options]\r\nTimeMess=12\r\n", 12);
    EXPECT_EQ(w.afterMbm, "\xEF\xBB\xBF[Options]\r\nTimeMess=44\r\nMini=0\r\n"
                          "ShowWarning=0\r\n[Sensors]\r\nMBM1=21\r\n");
}

TEST_F(BadInputTest, MixedLineEndings) {
    // LF, CR LF and a lone CR each end a line, so "[Sensors]" after the lone CR is a section
    // header and MBM2 loads as 3.
    const Written w = loadAndSave("[Options]\nMini=1\r\nTimeMess=13\r[Sensors]\r\nMBM2=3\n", 13);
    EXPECT_EQ(w.afterMbm,
              "[Options]\nMini=0\r\nTimeMess=44\rShowWarning=0\n[Sensors]\r\nMBM2=3\nMBM1=21\n");
    EXPECT_EQ(Channels[2].MBM, 3);
}

TEST_F(BadInputTest, UnreadableFileLoadsDefaultsAndIsNotReplaced) {
    // A directory in the file's place: the load gives the defaults without raising, the save
    // raises, and the directory remains.
    fs::create_directory(SettingsFileName);
    LoadSettings();
    EXPECT_EQ(TimeMess, 5);
    EXPECT_EQ(Channels[1].MBM, 4);
    EXPECT_THROW(SaveOptions(), SettingsWriteError);
    EXPECT_TRUE(fs::is_directory(SettingsFileName));
}

} // namespace
