#include "acquisition/channels.h"
#include "platform/atomic_file.h"
#include "platform/termination_signals.h"
#include "settings/number_text.h"
#include "settings/profile_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// Number text forms

struct IntegerCase {
    std::string_view text;
    std::optional<int32_t> expected;
};

TEST(NumberText, ParseIntegerFollowsTheIntegerRule) {
    const IntegerCase cases[] = {
        {"5", 5},
        {"-1", -1},
        {"+17", 17},
        {"007", 7},
        {"  12", 12},
        {"\t3", 3},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"00000000000000000000042", 42},
        {"$FFFFFFFF", -1},
        {"$7fffffff", 2147483647},
        {"$80000000", std::numeric_limits<int32_t>::min()},
        {"0x10", 16},
        {"0X1f", 31},
        {"x10", 16},
        {"XaB", 171},
        {"$000000010", std::nullopt}, // nine hex digits
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-$10", std::nullopt},
        {"+0x10", std::nullopt},
        {"$1G", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
        {"abc", std::nullopt},
        {"1 ", std::nullopt},
        {"1 000", std::nullopt},
        {"1.0", std::nullopt},
        {"true", std::nullopt},
        {"1\0"sv, std::nullopt}, // a NUL byte is text after the number
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

struct FloatCase {
    std::string text;
    char separator;
    FloatParseResult::Status status;
    double value;
};

TEST(NumberText, ParseFloatFollowsTheFloatRule) {
    using R = FloatParseResult;
    const FloatCase cases[] = {
        {"0.5", '.', R::Ok, 0.5},
        {"0,5", ',', R::Ok, 0.5},
        {"0,5", '.', R::Invalid, 0},
        {"0.5", ',', R::Invalid, 0},
        {"-2.25", '.', R::Ok, -2.25},
        {"+2.25", '.', R::Ok, 2.25},
        {".5", '.', R::Ok, 0.5},
        {"5.", '.', R::Ok, 5},
        {".", '.', R::Ok, 0},
        {"-.", '.', R::Ok, 0},
        {".e3", '.', R::Ok, 0},
        {"17", '.', R::Ok, 17},
        {"  1.5  ", '.', R::Ok, 1.5},
        {"\t1.5\t", '.', R::Ok, 1.5},
        {"1.25E-7", '.', R::Ok, 1.25e-7},
        {"1,25e-7", ',', R::Ok, 1.25e-7},
        {"1E15", '.', R::Ok, 1e15},
        {"1e+3", '.', R::Ok, 1000},
        {"2E0000000000000000000000001", '.', R::Ok, 20},
        {"0.666666666666667", '.', R::Ok, 0.666666666666667},
        {"1.7976931348623157E308", '.', R::Ok, DBL_MAX},
        {"1.797693134862315807E308", '.', R::Ok, DBL_MAX},
        // Below the double's own overflow point, but rounded up to it in extended precision.
        {"1.7976931348623158079E308", '.', R::Overflow, 0},
        {"1.797693134862315808E308", '.', R::Overflow, 0},
        {"1E400", '.', R::Overflow, 0},
        {"-1E400", '.', R::Overflow, 0},
        {"1E4932", '.', R::Overflow, 0},
        {"1E5000", '.', R::Invalid, 0}, // beyond the extended range
        {"1E-400", '.', R::Ok, 0},
        {"4.9406564584124654E-324", '.', R::Ok, 4.9406564584124654e-324},
        {"", '.', R::Invalid, 0},
        {"   ", '.', R::Invalid, 0},
        {"-", '.', R::Invalid, 0},
        {"E5", '.', R::Invalid, 0},
        {"1E", '.', R::Invalid, 0},
        {"1E+", '.', R::Invalid, 0},
        {"1E5.5", '.', R::Invalid, 0},
        {"1.5.5", '.', R::Invalid, 0},
        {"1 000", '.', R::Invalid, 0},
        {"1,000.5", '.', R::Invalid, 0},
        {"1.5x", '.', R::Invalid, 0},
        {"0x10", '.', R::Invalid, 0},
        {"inf", '.', R::Invalid, 0},
        {"NAN", '.', R::Invalid, 0},
        {"1.5\0"s, '.', R::Invalid, 0},
        {"- 1", '.', R::Invalid, 0},
    };
    for (const FloatCase& c : cases) {
        const FloatParseResult r = ParseFloat(c.text, c.separator);
        EXPECT_EQ(r.status, c.status) << '"' << c.text << "\" with '" << c.separator << "'";
        if (c.status == R::Ok) {
            EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(NumberText, ParseFloatRoundsThroughExtendedPrecision) {
    // 1 + 2^-53 + 10^-59: nearer to 1 + 2^-52 than to 1 as a double, but in extended precision
    // it first becomes 1 + 2^-53 exactly, a tie that then goes to the even double, 1.
    const std::string text = "1.00000000000000011102230246251565404236316680908203125000001";
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), 1.0 + DBL_EPSILON)
        << "the example must round differently when read straight into a double";
    const FloatParseResult r = ParseFloat(text, '.');
    EXPECT_EQ(r.status, FloatParseResult::Ok);
    EXPECT_EQ(r.value, 1.0);
}

struct FormatCase {
    double value;
    char separator;
    const char* text;
};

TEST(NumberText, FormatGeneralWritesFifteenDigits) {
    const FormatCase cases[] = {
        {0.0, '.', "0"},
        {-0.0, '.', "0"},
        {0.5, '.', "0.5"},
        {0.5, ',', "0,5"},
        {-1.5, '.', "-1.5"},
        {100, '.', "100"},
        {17, ',', "17"},
        {0.1, '.', "0.1"},
        {0.0001, '.', "0.0001"},
        {0.00001, '.', "1E-5"},
        {1.25e-7, '.', "1.25E-7"},
        {1.25e-7, ',', "1,25E-7"},
        {-1.25e-7, '.', "-1.25E-7"},
        {2.0 / 3.0, '.', "0.666666666666667"},
        {2.0 / 3.0, ',', "0,666666666666667"},
        {1e15, '.', "1E15"},
        {1e14, '.', "100000000000000"},
        {999999999999999.0, '.', "999999999999999"},
        {999999999999999.5, '.', "1E15"},             // rounds up into the scientific form
        {std::nextafter(0.0001, 0.0), '.', "0.0001"}, // rounds up into the fixed form
        {0.000099999999999, '.', "9.9999999999E-5"},
        {123456789012345678.0, '.', "1.23456789012346E17"},
        // Ties on the sixteenth digit round up, not to even.
        {1000000000000005.0, '.', "1.00000000000001E15"},
        {12345678901234.25, '.', "12345678901234.3"},
        {0.125, '.', "0.125"},
        {1.1135e-3, '.', "0.0011135"},
        {2.3657e-4, '.', "0.00023657"},
        {7.9004e-8, '.', "7.9004E-8"},
        // Rounding up would give a text beyond the double range: the largest doubles are cut.
        {DBL_MAX, '.', "1.79769313486231E308"},
        {-DBL_MAX, ',', "-1,79769313486231E308"},
        {1.797693134862315e308, '.', "1.79769313486231E308"},
        {1.797693134862314e308, '.', "1.79769313486231E308"},
        {1.79769313486230e308, '.', "1.7976931348623E308"},
        {-DBL_MIN, '.', "-2.2250738585072E-308"},
        {4.9406564584124654e-324, '.', "4.94065645841247E-324"},
        {std::numeric_limits<double>::infinity(), '.', "INF"},
        {-std::numeric_limits<double>::infinity(), '.', "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), '.', "NAN"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value, c.separator), c.text) << c.value;
    }
}

TEST(NumberText, GeneralFormReadsBackAsItsFifteenDigitValue) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-320, 300);
    std::vector<double> values = {DBL_MAX,
                                  -DBL_MAX,
                                  std::nextafter(DBL_MAX, 0.0),
                                  DBL_MIN,
                                  4.9406564584124654e-324,
                                  1e308,
                                  1.7976931348623150e308};
    for (int i = 0; i < 2000; ++i) {
        values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    }
    for (const double value : values) {
        for (char separator : {'.', ','}) {
            const std::string text = FormatGeneral(value, separator);
            const FloatParseResult back = ParseFloat(text, separator);
            ASSERT_EQ(back.status, FloatParseResult::Ok) << text;
            EXPECT_LE(std::fabs(back.value - value), std::fabs(value) * 1e-14) << text;
            EXPECT_EQ(FormatGeneral(back.value, separator), text) << "not stable: " << text;
        }
    }
}

TEST(NumberText, FormatIntegerWritesPlainDecimal) {
    EXPECT_EQ(FormatInteger(5), "5");
    EXPECT_EQ(FormatInteger(60), "60");
    EXPECT_EQ(FormatInteger(0), "0");
    EXPECT_EQ(FormatInteger(-1), "-1");
    EXPECT_EQ(FormatInteger(1234567), "1234567");
    EXPECT_EQ(FormatInteger(std::numeric_limits<int32_t>::min()), "-2147483648");
}

// The process may run under a locale whose decimal point is ",": the file's texts must not
// change with it.
TEST(NumberText, TextFormsIgnoreTheProcessLocale) {
    TempCurrentDir dir;
    struct Restore {
        ~Restore() {
            std::setlocale(LC_ALL, "C");
#ifndef _WIN32
            ::unsetenv("LOCPATH");
#endif
        }
    } restore;
#ifdef _WIN32
    const char* candidates[] = {"German_Germany.1252", "German", "French_France.1252", "French"};
#else
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
#endif
    bool found = false;
    for (const char* name : candidates) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = true;
            break;
        }
    }
#ifndef _WIN32
    if (!found) {
        // Builds one in the test's directory when the system has none installed.
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + dir.path().string() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            ::setenv("LOCPATH", dir.path().c_str(), 1);
            found = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
#endif
    if (!found) {
        GTEST_SKIP() << "no locale with a decimal comma is installed, and none could be built";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(FormatGeneral(0.5, '.'), "0.5");
    EXPECT_EQ(FormatGeneral(2.0 / 3.0, '.'), "0.666666666666667");
    EXPECT_EQ(FormatGeneral(1.25e-7, '.'), "1.25E-7");
    EXPECT_EQ(ParseFloat("0.25", '.').value, 0.25);
    EXPECT_EQ(ParseFloat("0,25", '.').status, FloatParseResult::Invalid);
    EXPECT_EQ(ParseFloat("0;25", ';').value, 0.25);
    EXPECT_EQ(ParseFloat("1E400", '.').status, FloatParseResult::Overflow);
}

// ---------------------------------------------------------------------------------------------
// Private-profile text

struct ReadCase {
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
};

TEST(ProfileText, ReadFindsTheFirstMatchIgnoringCase) {
    const ReadCase cases[] = {
        {"", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=5\n", "Options", "TimeMess", "5"},
        {"[options]\ntimemess=5\n", "Options", "TimeMess", "5"},
        {"[OPTIONS]\nTIMEMESS=5\n", "Options", "TimeMess", "5"},
        {"[Options]\nTimeMess=5\n", "Sensors", "TimeMess", ""},
        {"[Options]\nTimeMess=5\n", "Options", "Mini", ""},
        {"[Options]\nTimeMess=5", "Options", "TimeMess", "5"},
        {"  [ Options ]  trailing\n  TimeMess  =  5  \n", "Options", "TimeMess", "5"},
        {"[Options]\n\tTimeMess\t=\t5 6\t\n", "Options", "TimeMess", "5 6"},
        {"[Options]\nTimeMess=\n", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=   \n", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=a=b\n", "Options", "TimeMess", "a=b"},
        {"[Options]\nTimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "1"},
        {"[Options]\n[Sensors]\nTimeMess=1\n", "Options", "TimeMess", ""},
        {"[Options]\nMini=1\n[Sensors]\n[OPTIONS]\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTimeMess=1\n[Options]\nTimeMess=2\n", "Options", "TimeMess", "1"},
        {"TimeMess=1\n[Options]\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\n;TimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\n  ; TimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTimeMess\nTimeMess 1\n=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTime Mess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options\nTimeMess=3\n", "Options", "TimeMess", "3"},
        {"[Options]\r\nTimeMess=4\r\n", "Options", "TimeMess", "4"},
        {"[Options]\rTimeMess=4\r", "Options", "TimeMess", "4"},
        {"[Sensors]\r\na1=1\n[Options]\rMini=1\r\nTimeMess=4\n", "Options", "TimeMess", "4"},
        {"\xEF\xBB\xBF[Options]\nTimeMess=6\n", "Options", "TimeMess", "6"},
        {"[Options]\nTimeMess=1\0002\n"s, "Options", "TimeMess", "1\0002"s},
        {"[Opt\0ions]\nTimeMess=1\n"s, "Options", "TimeMess", ""},
        {"[Options]\nTime\0Mess=1\nTimeMess=2\n"s, "Options", "TimeMess", "2"},
        {"[Options]\n\0\0\0\nTimeMess=7\n"s, "Options", "TimeMess", "7"},
        {"[Sens\xC4rs]\nx=1\n", "Sens\xE4rs", "x", ""}, // no case folding beyond ASCII
        {"[Sens\xE4rs]\nx=1\n", "Sens\xE4rs", "x", "1"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(ProfileText(c.file).read(c.section, c.key), c.expected)
            << testing::PrintToString(c.file);
    }
}

TEST(ProfileText, ValuesUpTo2047CharactersReadWhole) {
    const std::string whole(2047, '7');
    const std::string longer = std::string(2047, '8') + "9999";
    const ProfileText text("[S]\nwhole=  " + whole + "  \nlonger=" + longer + "\n");
    EXPECT_EQ(text.read("S", "whole"), whole);
    EXPECT_EQ(text.read("S", "longer"), longer.substr(0, 2047));
}

struct WriteCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(ProfileText, WriteChangesOnlyTheValueOrAddsOneLine) {
    const WriteCase cases[] = {
        {"new file", "", "Options", "TimeMess", "7", "[Options]\nTimeMess=7\n"},
        {"value replaced", "[Options]\nTimeMess=5\n", "Options", "TimeMess", "60",
         "[Options]\nTimeMess=60\n"},
        {"name spelling and blanks kept", " [options] \n\ttimemess = 5 \r\n", "Options", "TimeMess",
         "7", " [options] \n\ttimemess = 7 \r\n"},
        {"empty value", "[Options]\nTimeMess=\nMini=0\n", "Options", "TimeMess", "7",
         "[Options]\nTimeMess=7\nMini=0\n"},
        {"blank value", "[Options]\nTimeMess=  \n", "Options", "TimeMess", "7",
         "[Options]\nTimeMess=  7\n"},
        {"first of duplicate keys", "[Options]\nTimeMess=1\nTimeMess=2\n", "Options", "TimeMess",
         "3", "[Options]\nTimeMess=3\nTimeMess=2\n"},
        {"key in a second section of the name", "[Options]\nMini=1\n[X]\n[OPTIONS]\nTimeMess=2\n",
         "Options", "TimeMess", "3", "[Options]\nMini=1\n[X]\n[OPTIONS]\nTimeMess=3\n"},
        {"new key after the section's last key",
         "[Options]\nTimeMess=5\n; about sensors\n\n[Sensors]\na1=1\n", "Options", "Mini", "1",
         "[Options]\nTimeMess=5\nMini=1\n; about sensors\n\n[Sensors]\na1=1\n"},
        {"new key into the first section of the name", "[Options]\nA=1\n[Options]\nB=2\n",
         "options", "C", "3", "[Options]\nA=1\nC=3\n[Options]\nB=2\n"},
        {"new key into an empty section", "[Options]\n[Sensors]\n", "Options", "Mini", "0",
         "[Options]\nMini=0\n[Sensors]\n"},
        {"new key after an unterminated last line", "[Options]\nTimeMess=5", "Options", "Mini", "0",
         "[Options]\nTimeMess=5\nMini=0"},
        {"new key after an unterminated section line", "[Options]", "Options", "Mini", "0",
         "[Options]\nMini=0"},
        {"new section at the end", "[Options]\nTimeMess=5\n", "Sensors", "a1", "0.5",
         "[Options]\nTimeMess=5\n[Sensors]\na1=0.5\n"},
        {"new section after an unterminated line", "; note", "Sensors", "a1", "0.5",
         "; note\n[Sensors]\na1=0.5\n"},
        {"CR LF file", "[Other]\r\nx=1\r\n", "Options", "Mini", "1",
         "[Other]\r\nx=1\r\n[Options]\r\nMini=1\r\n"},
        {"CR file", "[Options]\rTimeMess=5\r", "Options", "Mini", "1",
         "[Options]\rTimeMess=5\rMini=1\r"},
        {"mixed endings: the first one counts", "[Options]\r\nTimeMess=5\nx=1\r", "Options", "Mini",
         "1", "[Options]\r\nTimeMess=5\nx=1\rMini=1\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[Options]\r\nTimeMess=5\r\n", "Options", "TimeMess",
         "6", "\xEF\xBB\xBF[Options]\r\nTimeMess=6\r\n"},
        {"byte-order mark only", "\xEF\xBB\xBF", "Options", "TimeMess", "6",
         "\xEF\xBB\xBF[Options]\nTimeMess=6\n"},
        {"NUL bytes kept", "[Options]\n\0\0=\0\nTimeMess=1\0002\n\0"s, "Options", "TimeMess", "8",
         "[Options]\n\0\0=\0\nTimeMess=8\n\0"s},
        {"keys before any section ignored", "TimeMess=1\n", "Options", "TimeMess", "2",
         "TimeMess=1\n[Options]\nTimeMess=2\n"},
        {"commented key not taken", "[Options]\n;TimeMess=1\n", "Options", "TimeMess", "2",
         "[Options]\nTimeMess=2\n;TimeMess=1\n"},
    };
    for (const WriteCase& c : cases) {
        ProfileText text(c.before);
        text.write(c.section, c.key, c.value);
        EXPECT_EQ(text.bytes(), c.after) << c.what;
        EXPECT_EQ(text.read(c.section, c.key), c.value) << c.what;
    }
}

TEST(ProfileText, WriteRefusesWhatTheLineSyntaxCannotCarry) {
    ProfileText text("[Options]\nTimeMess=5\n");
    EXPECT_THROW(text.write("Options", "Time=Mess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "Time\nMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", " TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "[TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", ";TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Opt]ions", "TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "TimeMess", "1\r2"), std::invalid_argument);
    EXPECT_EQ(text.bytes(), "[Options]\nTimeMess=5\n");
}

// ---------------------------------------------------------------------------------------------
// The settings file on disk

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOptions();
        ResetAcquisitionState();
        DecimalSeparator = '.';
    }
    void TearDown() override { DecimalSeparator = '.'; }

    static std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(".")) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    TempCurrentDir dir;
};

TEST_F(SettingsFileTest, MissingFileReadsAsDefaultsAndIsNotCreated) {
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 5);
    EXPECT_TRUE(file.GetBoolean("Options", "Mini", true));
    EXPECT_FALSE(file.GetBoolean("Options", "Mini", false));
    EXPECT_EQ(file.GetFloat("Sensors", "a1", 0.25), 0.25);
    EXPECT_TRUE(entries().empty());
}

TEST_F(SettingsFileTest, TypedReadsTakeTheDefaultForTextsThatDoNotConvert) {
    WriteBytes(SettingsFileName, "[S]\ni=abc\nb=yes\nf=1,5\nempty=\nbig=1E400\nhuge=1E5000\n"
                                 "ok=-12\nt=-3\nh=$10\nx=2.5E-3\n");
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("S", "i", 9), 9);
    EXPECT_EQ(file.GetInteger("S", "ok", 9), -12);
    EXPECT_EQ(file.GetInteger("S", "h", 9), 16);
    EXPECT_TRUE(file.GetBoolean("S", "b", true));
    EXPECT_FALSE(file.GetBoolean("S", "b", false));
    EXPECT_TRUE(file.GetBoolean("S", "t", false));
    EXPECT_EQ(file.GetFloat("S", "f", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "empty", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "huge", 7), 7);
    EXPECT_EQ(file.GetFloat("S", "x", 7), 2.5e-3);
    EXPECT_EQ(file.GetFloat("S", "ok", 7), -12);
    try {
        file.GetFloat("S", "big", 7);
        ADD_FAILURE() << "1E400 must overflow";
    } catch (const FloatOverflowError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
}

TEST_F(SettingsFileTest, WritesCreateTheFileAndAreSeenByTheNextRead) {
    SettingsFile file;
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 5);
    file.PutInteger("Options", "TimeMess", 30);
    EXPECT_EQ(file.GetInteger("Options", "TimeMess", 5), 30);
    file.PutBoolean("Options", "Mini", true);
    file.PutFloat("Sensors", "a1", 2.0 / 3.0);
    file.PutInteger("Options", "TimeMess", -7);
    EXPECT_EQ(ReadBytes(SettingsFileName),
              "[Options]\nTimeMess=-7\nMini=1\n[Sensors]\na1=0.666666666666667\n");
    EXPECT_EQ(file.GetFloat("Sensors", "a1", 0), 0.666666666666667);
    EXPECT_EQ(entries(), std::set<std::string>{SettingsFileName}) << "no temporary file left";
}

#ifndef _WIN32
// Modes, links, FIFOs and file size limits are POSIX matters; the Windows refusals (read-only
// attribute, another program holding the file) are tested in tests/windows/.
TEST_F(SettingsFileTest, WriteKeepsTheFileModeAndTheLinkItIsReachedThrough) {
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=5\n");
    ASSERT_EQ(::chmod(SettingsFileName, 0640), 0);
    SettingsFile().PutInteger("Options", "TimeMess", 6);
    struct stat st {};
    ASSERT_EQ(::stat(SettingsFileName, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::create_directory("real");
    fs::rename(SettingsFileName, "real/shared.ini");
    fs::create_symlink("real/shared.ini", SettingsFileName);
    SettingsFile().PutInteger("Options", "TimeMess", 7);
    EXPECT_TRUE(fs::is_symlink(SettingsFileName));
    EXPECT_EQ(ReadBytes("real/shared.ini"), "[Options]\nTimeMess=7\n");
}

#endif

TEST_F(SettingsFileTest, WriteClearsTemporaryFilesOfWritersThatDied) {
    WriteBytes(".Quelmor.ini.tmp-a1B2c3", "[Options]\nTimeMess=1\n");
    WriteBytes(".Quelmor.ini.tmp-a1B2c3-mine", "not ours");
    WriteBytes(".other.ini.tmp-a1B2c3", "not ours");
    SettingsFile().PutInteger("Options", "TimeMess", 2);
    EXPECT_EQ(entries(), (std::set<std::string>{SettingsFileName, ".Quelmor.ini.tmp-a1B2c3-mine",
                                                ".other.ini.tmp-a1B2c3"}));
}

#ifndef _WIN32
// Everything under the current directory: each path with its type and, for files, its bytes.
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status st = it->symlink_status();
        std::string& entry = tree[it->path().string()];
        if (fs::is_symlink(st)) {
            entry = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(st)) {
            entry = "file " + ReadBytes(it->path());
        } else {
            entry = "type " + std::to_string(static_cast<int>(st.type()));
        }
    }
    return tree;
}

// Ways to make the settings file unwritable. The permission bits count even for root, whom the
// system itself would let through; the other cases fail in the system's own calls.
struct RefusalCase {
    const char* what;
    const char* path;
    std::function<void()> setUp;
    std::function<void()> tearDown;
    int32_t readBack; // what the refused file still reads as (9: nothing readable)
};

TEST_F(SettingsFileTest, RefusedWriteRaisesAndLeavesEverythingAsItWas) {
    const std::string old = "; mine\r\n[Options]\r\nTimeMess=5\r\n";
    const auto nothing = [] {};
    const RefusalCase cases[] = {
        {"read-only file", SettingsFileName, [] { ::chmod(SettingsFileName, 0444); },
         [] { ::chmod(SettingsFileName, 0644); }, 5},
        {"read-only directory", SettingsFileName, [] { ::chmod(".", 0555); },
         [] { ::chmod(".", 0755); }, 5},
        {"file in a read-only directory", "sub/Quelmor.ini",
         [] {
             fs::create_directory("sub");
             fs::copy_file(SettingsFileName, "sub/Quelmor.ini");
             ::chmod("sub", 0500);
         },
         [] { ::chmod("sub", 0755); }, 5},
        {"directory in the file's place", "dir.ini", [] { fs::create_directory("dir.ini"); },
         nothing, 9},
        {"FIFO in the file's place", "fifo.ini", [] { ::mkfifo("fifo.ini", 0644); }, nothing, 9},
        {"missing directory", "missing/Quelmor.ini", nothing, nothing, 9},
        {"link to nowhere", "dangling.ini",
         [] { fs::create_symlink("nowhere/x.ini", "dangling.ini"); }, nothing, 9},
        // The new file cannot be written whole: fails after the temporary file exists.
        {"file size limit", SettingsFileName,
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 16;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         5},
    };
    for (const RefusalCase& c : cases) {
        WriteBytes(SettingsFileName, old);
        c.setUp();
        const auto before = snapshot();
        SettingsFile file(c.path);
        try {
            file.PutInteger("Options", "TimeMess", 6);
            ADD_FAILURE() << c.what << ": the write went through";
        } catch (const SettingsWriteError& e) {
            EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini") << c.what;
        }
        EXPECT_THROW(file.PutFloat("Sensors", "a1", 1), SettingsWriteError) << c.what;
        EXPECT_EQ(file.GetInteger("Options", "TimeMess", 9), c.readBack) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        c.tearDown();
        fs::remove_all("sub");
        fs::remove_all("dir.ini");
        fs::remove("fifo.ini");
        fs::remove("dangling.ini");
    }
}
#endif

#ifndef _WIN32
// The directory lock and the termination signals are POSIX's; the Windows layer has tests of
// its own.
// Another process (or a stopped second copy) holding the directory's lock: the write waits a
// bounded while, then is refused like any other write that cannot be done, and goes through
// once the lock is free again. The lock here is held through a descriptor of our own, which
// flock treats like another process's.
TEST_F(SettingsFileTest, HeldLockRefusesTheWriteAfterABoundedWait) {
    const std::string old = "[Options]\nTimeMess=5\n";
    WriteBytes(SettingsFileName, old);
    const int held = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SettingsFile file;
    try {
        file.PutInteger("Options", "TimeMess", 6);
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const SettingsWriteError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to .\\Quelmor.ini");
    }
    EXPECT_EQ(ReadBytes(SettingsFileName), old);
    EXPECT_EQ(entries(), std::set<std::string>{SettingsFileName});
    ::close(held);
    file.PutInteger("Options", "TimeMess", 6);
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=6\n");
}

// A request to end the program (SIGTERM here) ends the wait for a held lock at once, however
// long the wait might still be, whether it came before the write or during the wait; the write
// is refused and the request stays pending for the event loop. A free lock is taken all the same. A
// wait of an hour stands for "as long as it takes": only the request can end these calls (ctest's
// time limit guards them).
TEST_F(SettingsFileTest, TerminationRequestEndsTheWaitForALock) {
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=5\n");
    const int held = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_GE(TerminationSignals::Install(), 0);
    const auto edit = [](const std::string&) { return std::string("[Options]\nTimeMess=7\n"); };
    for (const bool duringTheWait : {false, true}) {
        SCOPED_TRACE(duringTheWait ? "request during the wait" : "request before the write");
        std::thread sender;
        if (duringTheWait) {
            sender = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::kill(::getpid(), SIGTERM);
            });
        } else {
            ::kill(::getpid(), SIGTERM);
        }
        EXPECT_FALSE(
            ReplaceFileLocked(SettingsFileName, edit, MaxProfileFileSize, std::chrono::hours(1)));
        if (sender.joinable()) {
            sender.join();
        }
        EXPECT_TRUE(TerminationSignals::Pending()) << "the request was taken";
        EXPECT_EQ(TerminationSignals::Take(), SIGTERM);
        EXPECT_FALSE(TerminationSignals::Pending());
    }
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=5\n");

    // With nobody holding the lock a pending request changes nothing: the write goes through.
    ::close(held);
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(ReplaceFileLocked(SettingsFileName, edit, MaxProfileFileSize));
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=7\n");
    EXPECT_EQ(TerminationSignals::Take(), SIGTERM);
    TerminationSignals::Uninstall();
}
#endif

// ---------------------------------------------------------------------------------------------
// LoadSettings and the write groups

class SettingsTest : public SettingsFileTest {};

struct LoadCase {
    std::string file;
    const char* what;
    std::function<long()> actual;
    long expected;
};

TEST_F(SettingsTest, NoFileLoadsTheDefaultsAndCreatesNoFile) {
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
        EXPECT_EQ(Channels[n].MBM, n + 3);
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(SettingsTest, LoadTakesWidthsAndDefaultsOfEachKey) {
    const auto timeMess = [] { return long{TimeMess}; };
    const auto mbm = [](int n) { return [n] { return long{Channels[n].MBM}; }; };
    const auto active = [](int n) { return [n] { return long{Channels[n].Active}; }; };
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
        ResetOptions();
        ResetAcquisitionState();
        WriteBytes(SettingsFileName, c.file);
        LoadSettings();
        EXPECT_EQ(c.actual(), c.expected) << c.what;
        EXPECT_EQ(ReadBytes(SettingsFileName), c.file) << "loading wrote: " << c.what;
    }
}

TEST_F(SettingsTest, FloatsFollowTheDecimalSeparator) {
    Channels[1].A = 0.5;
    Channels[2].B = 1.25e-7;
    Channels[3].C = -2.0 / 3.0;
    DecimalSeparator = ',';
    SaveCoefficients();
    const std::string comma = ReadBytes(SettingsFileName);
    EXPECT_NE(comma.find("a1=0,5\n"), std::string::npos) << comma;
    EXPECT_NE(comma.find("b2=1,25E-7\n"), std::string::npos) << comma;
    EXPECT_NE(comma.find("c3=-0,666666666666667\n"), std::string::npos) << comma;

    ResetAcquisitionState();
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0.5);
    EXPECT_EQ(Channels[2].B, 1.25e-7);
    EXPECT_EQ(Channels[3].C, -0.666666666666667);

    DecimalSeparator = '.';
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0) << "a comma file read where the separator is a point";
    EXPECT_EQ(Channels[2].B, 0);
    EXPECT_EQ(Channels[3].C, 0);

    Channels[1].A = 0.5;
    SaveCoefficients();
    DecimalSeparator = ',';
    LoadSettings();
    EXPECT_EQ(Channels[1].A, 0) << "a point file read where the separator is a comma";
}

// Mended: an overflowing coefficient no longer stops the load half-way.
TEST_F(SettingsTest, OverflowingFloatLoadsEverythingThenReportsOnce) {
    WriteBytes(SettingsFileName, "[Options]\nTimeMess=30\nMini=1\n"
                                 "[Sensors]\na1=1.5\nb2=1E400\nc3=-1E400\nc4=2.5\nActive4=1\n"
                                 "MBM4=9\nb1=1E5000\n");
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
        Channels[n].B = n / 10.0;
        Channels[n].C = n * 1e-7;
    }
    SaveCoefficients();
    Channels[2].Active = true;
    SaveChannelActive(2);
    Channels[3].MBM = 32;
    SaveChannelMBM(3);
    EXPECT_EQ(ReadBytes(SettingsFileName), "[Options]\nTimeMess=17\nMini=1\nShowWarning=0\n"
                                           "[Sensors]\n"
                                           "a1=1\nb1=0.1\nc1=1E-7\n"
                                           "a2=2\nb2=0.2\nc2=2E-7\n"
                                           "a3=3\nb3=0.3\nc3=3E-7\n"
                                           "a4=4\nb4=0.4\nc4=4E-7\n"
                                           "Active2=1\nMBM3=32\n");
    // Only the keys of a group change.
    Channels[2].Active = false;
    Channels[1].MBM = 200;
    TimeMess = 5;
    SaveChannelActive(2);
    const std::string text = ReadBytes(SettingsFileName);
    EXPECT_NE(text.find("Active2=0\n"), std::string::npos);
    EXPECT_NE(text.find("TimeMess=17\n"), std::string::npos);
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
        Channels[n].A = coefficients[3 * (n - 1)][0];
        Channels[n].B = coefficients[3 * (n - 1) + 1][0];
        Channels[n].C = coefficients[3 * (n - 1) + 2][0];
        Channels[n].Active = n % 2 == 0;
        Channels[n].MBM = static_cast<uint8_t>(n * 5);
        SaveChannelActive(n);
        SaveChannelMBM(n);
    }
    SaveOptions();
    SaveCoefficients();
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
    EXPECT_NE(Channels[2].B, 2.0 / 3.0);
}

TEST_F(SettingsTest, StartRewritesAnActiveKeyAsOne) {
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
    ASSERT_EQ(::chmod(SettingsFileName, 0444), 0);
    TimeMess = 30;
    EXPECT_THROW(SaveOptions(), SettingsWriteError);
    EXPECT_THROW(SaveCoefficients(), SettingsWriteError);
    EXPECT_THROW(SaveChannelActive(1), SettingsWriteError);
    EXPECT_THROW(SaveChannelMBM(1), SettingsWriteError);
    EXPECT_EQ(TimeMess, 30) << "the in-memory value stays";
    EXPECT_EQ(ReadBytes(SettingsFileName), old);
    ::chmod(SettingsFileName, 0644);
}

// ---------------------------------------------------------------------------------------------
// Bad input: every read gives the value or the default, every write keeps the other bytes.

// after must be before with one stretch of text put in; gives that text.
std::optional<std::string> insertion(const std::string& before, const std::string& after) {
    if (after.size() < before.size()) {
        return std::nullopt;
    }
    std::size_t head = 0;
    while (head < before.size() && before[head] == after[head]) {
        ++head;
    }
    const std::size_t added = after.size() - before.size();
    if (after.compare(head + added, std::string::npos, before, head) != 0) {
        return std::nullopt;
    }
    return after.substr(head, added);
}

// True when text is exactly the given lines, in order, with line breaks around them.
bool onlyLines(std::string text, std::initializer_list<const char*> lines) {
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos) {
            return false;
        }
        text.erase(found, std::string(line).size());
        at = found;
    }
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
    for (int i = 0; sensors.size() < MaxProfileFileSize - 200; ++i) {
        sensors +=
            "Unknown" + std::to_string(i) + "=some value of the past " + std::to_string(i) + "\r\n";
    }
    ASSERT_GT(sensors.size(), 20'000u * 40);
    const Written w = loadAndSave(sensors + "[Options]\r\nTimeMess=42\r\n", 42);
    EXPECT_TRUE(w.afterMbm == sensors + "MBM1=21\r\n[Options]\r\nTimeMess=44\r\nMini=0\r\n"
                                        "ShowWarning=0\r\n")
        << "the file changed beyond the written keys";
}

#ifndef _WIN32
// Bytes this process has read through system calls so far.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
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
        ASSERT_EQ(::truncate(SettingsFileName, c.size), 0);
        struct stat before {};
        ASSERT_EQ(::stat(SettingsFileName, &before), 0);
        const std::string head = c.size < (off_t{4} << 20) ? ReadBytes(SettingsFileName) : "";

        const long long readBefore = BytesReadSoFar();
        LoadSettings();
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
            EXPECT_LT(BytesReadSoFar() - readBefore, 64 * 1024) << "the file was read";
        }

        struct stat after {};
        ASSERT_EQ(::stat(SettingsFileName, &after), 0);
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
    std::mt19937 rng(1);
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        noise += static_cast<char>(rng() % 256);
    }
    ASSERT_NE(noise.find('\0'), std::string::npos);
    // Where the noise after the section holds "=" lines, the new keys go after them.
    const std::string head = noise + "\n[Options]\nTimeMess=";
    const std::string tail = "\n" + noise;
    const Written w = loadAndSave(head + "33" + tail, 33);
    const auto options = insertion(head + "44" + tail, w.afterOptions);
    ASSERT_TRUE(options.has_value()) << "SaveOptions changed more than its keys";
    EXPECT_TRUE(onlyLines(*options, {"Mini=0", "ShowWarning=0"}));
    const auto mbm = insertion(w.afterOptions, w.afterMbm);
    ASSERT_TRUE(mbm.has_value()) << "SaveChannelMBM changed more than its key";
    EXPECT_TRUE(onlyLines(*mbm, {"[Sensors]", "MBM1=21"})) << testing::PrintToString(*mbm);
}

TEST_F(BadInputTest, NulBytesInNamesAndValues) {
    const Written w =
        loadAndSave("[Options]\nTimeMess=1\0002\nTime\0Mess=3\n\0\0\0\n[Sensors]\nMBM2=\0\n"s, 5);
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess=44\nTime\0Mess=3\nMini=0\nShowWarning=0\n\0\0\0\n"
                          "[Sensors]\nMBM2=\0\nMBM1=21\n"s);
    EXPECT_EQ(Channels[2].MBM, 5);
}

TEST_F(BadInputTest, VeryLongLines) {
    const std::string noise(250'000, 'x'); // three of them and more stay within the size limit
    const std::string longValue(100'000, '7');
    const std::string head = "[Options]\n" + noise + "\n" + noise + "=" + noise +
                             "\nName=" + longValue + "\nTimeMess=" + std::string(5000, ' ');
    const std::string tail = std::string(5000, '\t') + "\n[Sensors]\nMBM2=" + longValue + "\n";
    const Written w = loadAndSave(head + "8" + tail, 8);
    EXPECT_EQ(Channels[2].MBM, 5) << "a 100000-digit number is not one";
    EXPECT_EQ(ReadProfileString(SettingsFileName, "Options", "Name"), longValue.substr(0, 2047));
    const auto options = insertion(head + "44" + tail, w.afterOptions);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(onlyLines(*options, {"Mini=0", "ShowWarning=0"}));
    EXPECT_TRUE(w.afterMbm == w.afterOptions + "MBM1=21\n");
}

TEST_F(BadInputTest, LinesWithoutEquals) {
    const Written w =
        loadAndSave("[Options]\nTimeMess\nTimeMess 9\njust words\n\n=\n[Sensors]\nMBM1\n", 5);
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess\nTimeMess 9\njust words\n\n=\n"
                          "TimeMess=44\nMini=0\nShowWarning=0\n[Sensors]\nMBM1=21\nMBM1\n");
}

TEST_F(BadInputTest, DuplicateSectionsAndKeys) {
    const Written w =
        loadAndSave("[Options]\nTimeMess=6\nTimeMess=7\n[Sensors]\nMBM1=1\n[options]\nMini=1\n"
                    "[OPTIONS]\nMini=1\n[sensors]\nMBM1=2\n",
                    6);
    EXPECT_EQ(w.afterMbm, "[Options]\nTimeMess=44\nTimeMess=7\nShowWarning=0\n[Sensors]\nMBM1=21\n"
                          "[options]\nMini=0\n[OPTIONS]\nMini=1\n[sensors]\nMBM1=2\n");
}

TEST_F(BadInputTest, ByteOrderMark) {
    const Written w = loadAndSave("\xEF\xBB\xBF[Options]\r\nTimeMess=12\r\n", 12);
    EXPECT_EQ(w.afterMbm, "\xEF\xBB\xBF[Options]\r\nTimeMess=44\r\nMini=0\r\n"
                          "ShowWarning=0\r\n[Sensors]\r\nMBM1=21\r\n");
}

TEST_F(BadInputTest, MixedLineEndings) {
    const Written w = loadAndSave("[Options]\nMini=1\r\nTimeMess=13\r[Sensors]\r\nMBM2=3\n", 13);
    EXPECT_EQ(w.afterMbm,
              "[Options]\nMini=0\r\nTimeMess=44\rShowWarning=0\n[Sensors]\r\nMBM2=3\nMBM1=21\n");
    EXPECT_EQ(Channels[2].MBM, 3);
}

TEST_F(BadInputTest, UnreadableFileLoadsDefaultsAndIsNotReplaced) {
    fs::create_directory(SettingsFileName);
    LoadSettings();
    EXPECT_EQ(TimeMess, 5);
    EXPECT_EQ(Channels[1].MBM, 4);
    EXPECT_THROW(SaveOptions(), SettingsWriteError);
    EXPECT_TRUE(fs::is_directory(SettingsFileName));
}

} // namespace
