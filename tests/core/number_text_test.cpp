// The text forms of numbers in the settings file: integers, floats, the general fifteen-digit
// form, and independence from the process locale.
#include "core/settings/number_text.h"
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// Number text forms

struct IntegerCase {
    // A string_view keeps the NUL of "1\0"sv as a second character, so that case reaches
    // ParseInteger two bytes long instead of stopping at the NUL.
    std::string_view text;
    // nullopt marks text the rule rejects, whether malformed or outside the int32 range.
    std::optional<int32_t> expected;
};

// Per the table, leading blanks are skipped but trailing ones are not, and decimal text takes one
// optional sign and any number of leading zeros. Hex text starts with $, 0x, 0X, x or X, takes no
// sign and at most eight digits, and is read as a 32-bit pattern: $FFFFFFFF gives -1 and $80000000
// gives the int32 minimum, while $000000010 fails on its nine digits although its value would fit.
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
        // The case text is quoted in the failure message so that leading or trailing blanks can be
        // seen.
        EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

struct FloatCase {
    // A std::string, so that "1.5\0"s keeps its NUL and is judged with it.
    std::string text;
    // Only this character is read as the decimal mark; the other one makes the text Invalid, as
    // "0,5" with '.' shows.
    char separator;
    FloatParseResult::Status status;
    // Checked only when status is Ok; the 0 in the Overflow and Invalid rows is a placeholder.
    double value;
};

// Per the table, blanks may stand on both sides, and the mantissa may have no digits ("." and "-."
// give 0). The exponent needs digits but may have any number of leading zeros. Hex, inf and nan
// are Invalid. Values past the double range are Overflow as long as they stay within the extended
// range; 1E5000 is beyond that and is Invalid. Underflow such as 1E-400 reads as an Ok 0.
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
        // The value of a failed parse carries no meaning, so it is compared only for Ok rows.
        if (c.status == R::Ok) {
            EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(NumberText, ParseFloatRoundsThroughExtendedPrecision) {
    // 1 + 2^-53 + 10^-59: nearer to 1 + 2^-52 than to 1 as a double, but in extended precision
    // it first becomes 1 + 2^-53 exactly, a tie that then goes to the even double, 1.
    const std::string text = "1.00000000000000011102230246251565404236316680908203125000001";
    // If strtod already gave 1.0, the case would pass without testing the two-step rounding, so
    // the precondition is asserted first.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), 1.0 + DBL_EPSILON)
        << "the example must round differently when read straight into a double";
    const FloatParseResult r = ParseFloat(text, '.');
    EXPECT_EQ(r.status, FloatParseResult::Ok);
    // 1.0 rather than 1 + DBL_EPSILON shows the text went through extended precision before it
    // became a double.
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
        // Streaming the double names the failing case, since the value is the only field that
        // tells rows with the same separator apart.
        EXPECT_EQ(FormatGeneral(c.value, c.separator), c.text) << c.value;
    }
}

TEST(NumberText, GeneralFormReadsBackAsItsFifteenDigitValue) {
    // A fixed seed makes every run draw the same 2000 values, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // Exponents down to -320 reach subnormal doubles; a mantissa under 10 times 10^300 stays below
    // the double maximum.
    std::uniform_int_distribution<int> exponent(-320, 300);
    // The values near DBL_MAX are the ones FormatGeneral cuts instead of rounding up; their text
    // must still read back Ok rather than Overflow.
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
            // Fifteen digits leave an error of at most half a unit in the fifteenth digit, about
            // 5e-15 of the value; 1e-14 allows for that plus the double rounding on the way back.
            EXPECT_LE(std::fabs(back.value - value), std::fabs(value) * 1e-14) << text;
            // Formatting the value that was read back must give the same text, so a value loaded
            // and saved again does not drift.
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
    // The int32 minimum has no positive int32 counterpart, so it is the case where negating before
    // writing the digits would fail.
    EXPECT_EQ(FormatInteger(std::numeric_limits<int32_t>::min()), "-2147483648");
}

// The process may run under a locale whose decimal point is ",": the file's texts must not
// change with it.
TEST(NumberText, TextFormsIgnoreTheProcessLocale) {
    // Holds the locale that localedef may build when the system has none.
    WorkDir dir;
    struct Restore {
        // Runs on every way out of the test, including GTEST_SKIP and a failed ASSERT, so later
        // tests run under the C locale with LOCPATH cleared.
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
        // setlocale returns nullptr for a name that is not installed and leaves the locale
        // unchanged, so the next candidate is tried.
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
        // A missing locale is a limit of the machine, not a fault of the code, so the test is
        // skipped rather than failed.
        GTEST_SKIP() << "no locale with a decimal comma is installed, and none could be built";
    }
    // Without a comma as the decimal point, the checks below would pass under any locale and prove
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(FormatGeneral(0.5, '.'), "0.5");
    EXPECT_EQ(FormatGeneral(2.0 / 3.0, '.'), "0.666666666666667");
    EXPECT_EQ(FormatGeneral(1.25e-7, '.'), "1.25E-7");
    EXPECT_EQ(ParseFloat("0.25", '.').value, 0.25);
    EXPECT_EQ(ParseFloat("0,25", '.').status, FloatParseResult::Invalid);
    // Any separator character works the same way, with or without a locale that uses a comma.
    EXPECT_EQ(ParseFloat("0;25", ';').value, 0.25);
    EXPECT_EQ(ParseFloat("1E400", '.').status, FloatParseResult::Overflow);
}

} // namespace
