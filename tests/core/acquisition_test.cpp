/*
 * Drives the sampling cycle through a fake joystick, fake timers and recording labels, then checks
 * the global state it leaves behind. Each joystick timer tick adds one successful reading of two
 * axes to SampleSum and that joystick's sample count. The fiftieth successful sample completes a
 * burst: it stores the average as each channel's Raw, converts it with the channel's coefficients
 * and updates Count, Total, TMin and TMax. A readout tick restarts finished bursts. The
 * conversion, sum and text helpers the cycle uses are also tested on their own.
 */
#include "core/acquisition/channels.h"
#include "core/acquisition/conversion.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/program_state.h"
#include "support/fakes.h"
#include "thermistor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 10 kOhm NTC-like set of coefficients (per kelvin) for raw readings around 10000.
constexpr double A = TenKiloOhmA, B = TenKiloOhmB, C = TenKiloOhmC;

// Each test owns one SamplingCycle over the fakes below. Its two hooks only count calls, so tests
// can tell how often the cycle publishes and trims.
class CycleTest : public ::testing::Test {
protected:
    // The channel table and sample sums are globals shared by all tests, so each test clears them
    // first. Otherwise counts left by an earlier test would carry into the next burst.
    void SetUp() override {
        ResetProgramState();
        InitChannels();
        for (int n = 1; n <= 4; ++n) {
            Channels[n].MBM = static_cast<uint8_t>(n + 3);
        }
    }

    // Runs n successful sample ticks of the given joystick.
    void samples(int joystick, int n) {
        for (int i = 0; i < n; ++i) {
            // Joystick 1 ticks the first sample timer; any other number ticks the second.
            joystick == 1 ? cycle.tmrReadVal1Timer() : cycle.tmrReadVal2Timer();
        }
    }

    FakeJoystick joy;
    FakeTimer val1, val2;
    RecordingLabels labels;
    int published = 0, trimmed = 0;
    // Declared after the fakes and counters so that, by member order, they already exist when the
    // cycle takes references to them.
    SamplingCycle cycle{joy, val1, val2, labels,
                        SamplingCycle::Hooks{[this] { ++published; }, [this] { ++trimmed; }}};
};

TEST_F(CycleTest, BurstCompletesOnFiftiethSuccessfulSample) {
    // device[0] is the first joystick; its two axes feed channels 1 and 2.
    joy.device[0] = JoyPosition{10000, 20000};
    Channels[1].A = A;
    Channels[1].B = B;
    Channels[1].C = C;
    samples(1, 49);
    EXPECT_EQ(SampleCount1, 49);
    EXPECT_TRUE(val1.on);
    EXPECT_EQ(Channels[1].Raw, 0);
    EXPECT_EQ(Channels[1].Temp, NoValue);
    // The publish hook runs on every successful sample, not once per burst.
    EXPECT_EQ(published, 49);

    samples(1, 1);
    EXPECT_FALSE(val1.on) << "a complete burst switches its timer off";
    EXPECT_EQ(SampleCount1, 0);
    EXPECT_EQ(SampleSum[1], 0);
    EXPECT_EQ(SampleSum[2], 0);
    EXPECT_EQ(Channels[1].Raw, 10000);
    EXPECT_EQ(Channels[2].Raw, 20000);
    // With these coefficients a reading of 10000 maps to 25 °C, as the calibration example with
    // readings 19900/10000/5330 also shows.
    EXPECT_NEAR(Channels[1].Temp, 25.0, 0.01);
    EXPECT_EQ(Channels[1].Count, 1);
    EXPECT_EQ(Channels[1].TMin, Channels[1].Temp);
    EXPECT_EQ(Channels[1].TMax, Channels[1].Temp);
    // Channel 2 has no coefficients: a raw reading but no temperature and no statistics.
    EXPECT_EQ(Channels[2].Temp, NoValue);
    EXPECT_EQ(Channels[2].Count, 0);
    EXPECT_EQ(Channels[2].TMax, NoValue);
    EXPECT_EQ(published, 50);
    EXPECT_EQ(trimmed, 50);
    // The second joystick's burst is untouched.
    EXPECT_TRUE(val2.on);
}

// Joystick 2 feeds channels 3 and 4. The readings 65535 - i and i for i = 0..49 have means 65535 -
// 24.5 and 24.5, so Raw must keep the fraction of sum / 50 rather than dividing integers.
TEST_F(CycleTest, RawIsTheExactAverageOfTheBurst) {
    for (uint32_t i = 0; i < 50; ++i) {
        joy.device[1] = JoyPosition{65535 - i, i};
        cycle.tmrReadVal2Timer();
    }
    EXPECT_DOUBLE_EQ(Channels[3].Raw, 65535 - 24.5);
    EXPECT_DOUBLE_EQ(Channels[4].Raw, 24.5);
}

TEST_F(CycleTest, FailedReadsAddNothingAndKeepPolling) {
    // With no device set the read fails: nothing is summed, no hook runs, no label is written and
    // the timer keeps polling.
    samples(1, 10); // no joystick connected
    EXPECT_EQ(SampleCount1, 0);
    EXPECT_EQ(SampleSum[1], 0);
    EXPECT_EQ(published, 0);
    EXPECT_EQ(trimmed, 0);
    EXPECT_TRUE(labels.raw.empty());
    EXPECT_TRUE(val1.on);

    joy.device[0] = JoyPosition{100, 200};
    samples(1, 30);
    joy.device[0].reset();
    samples(1, 100);
    // The 100 failed reads in between neither count nor reset the burst, so 30 + 20 good samples
    // complete it.
    EXPECT_EQ(SampleCount1, 30);
    joy.device[0] = JoyPosition{100, 200};
    samples(1, 20);
    EXPECT_EQ(Channels[1].Raw, 100);
    EXPECT_FALSE(val1.on);
}

// A readout tick during a burst (20 samples summing to 20 × 1000 = 20000) changes nothing. Once
// the burst has ended, the tick clears the count and sum and restarts timer 1, which starts
// records.
TEST_F(CycleTest, ReadoutTickNeverRestartsARunningBurst) {
    joy.device[0] = JoyPosition{1000, 1000};
    samples(1, 20);
    cycle.tmrReadTempTimer();
    EXPECT_EQ(SampleCount1, 20);
    EXPECT_EQ(SampleSum[1], 20000);
    EXPECT_EQ(val1.starts, 0);
    samples(1, 30);
    EXPECT_FALSE(val1.on);
    cycle.tmrReadTempTimer();
    EXPECT_TRUE(val1.on);
    EXPECT_TRUE(val2.on);
    EXPECT_EQ(val1.starts, 1);
    EXPECT_EQ(SampleCount1, 0);
    EXPECT_EQ(SampleSum[1], 0);
}

TEST_F(CycleTest, OtherJoysticksSampleRepublishesStaleValues) {
    joy.device[0] = JoyPosition{500, 500};
    joy.device[1] = JoyPosition{700, 700};
    Channels[3].Active = true;
    samples(2, 50);
    EXPECT_EQ(labels.raw[3], "700");
    joy.device[1].reset();
    // A tick of joystick 1 rewrites the labels, and channel 3 still shows its stored Raw although
    // joystick 2 no longer answers.
    samples(1, 1);
    EXPECT_EQ(labels.raw[3], "700") << "channel 3 keeps its last raw reading";
}

TEST_F(CycleTest, LabelsAreWrittenOnlyWhenWhatTheyShowChanges) {
    for (int n = 1; n <= 4; ++n) {
        Channels[n].Active = n != 4;
        Channels[n].A = A;
        Channels[n].B = B;
        Channels[n].C = C;
    }
    joy.device[0] = JoyPosition{10000, 11000};
    samples(1, 1);
    // writes counts every label write. On the first sample channels 1 to 3 show raw "0" and
    // inactive channel 4 has both labels cleared: 3 + 2 = 5.
    const int first = labels.writes;
    EXPECT_EQ(first, 5) << "three raw labels, and both labels of the inactive channel";
    samples(1, 48);
    EXPECT_EQ(labels.writes, first) << "nothing changed within the burst";
    samples(1, 1); // the burst ends: channels 1 and 2 have a reading and a temperature
    // At the burst's end channels 1 and 2 each get a new raw and temperature text, 4 writes;
    // channel 3, fed by joystick 2, is unchanged.
    EXPECT_EQ(labels.writes, first + 4);
    EXPECT_EQ(labels.raw[2], "11000");
    Channels[3].Active = false; // switched off in the options
    cycle.ProcessReadings();
    // Switching channel 3 off clears its raw and temperature labels, two more writes.
    EXPECT_EQ(labels.writes, first + 6);
    EXPECT_EQ(labels.raw[3], "");
}

TEST_F(CycleTest, StatisticsUseStrictComparisonsAndKeepTotals) {
    Channels[1].A = A;
    Channels[1].B = B;
    Channels[1].C = C;
    const uint32_t readings[] = {10000, 12000, 8000, 10000};
    double total = 0, lo = 1e9, hi = -1e9;
    for (uint32_t r : readings) {
        joy.device[0] = JoyPosition{r, 0};
        // The readout tick restarts timer 1, which the previous burst switched off, so each loop
        // pass runs one full burst.
        cycle.tmrReadTempTimer();
        samples(1, 50);
        total += Channels[1].Temp;
        lo = std::min(lo, Channels[1].Temp);
        hi = std::max(hi, Channels[1].Temp);
    }
    EXPECT_EQ(Channels[1].Count, 4);
    EXPECT_DOUBLE_EQ(Channels[1].Total, total);
    EXPECT_EQ(Channels[1].TMin, lo);
    EXPECT_EQ(Channels[1].TMax, hi);
    EXPECT_GT(Channels[1].TMax, Channels[1].TMin);
}

// The running sum is formed in extended precision and then rounded: where rounding a double sum
// and rounding the extended sum part ways (about one sum in a few thousand), the extended one is
// kept, and the 80-bit total published from it follows.
TEST(ExtendedSum, RoundsTheExtendedSumOnce) {
    // Worked case: 1 + 2^-53 + 2^-64 lies just above the midpoint between 1 and the next double,
    // so a direct double sum rounds up. With a 64-bit significand the 2^-64 is half a unit and
    // ties to even, leaving 1 + 2^-53. That value then ties to even again, down to 1.0.
    const double tieBreaker = 0x1.002p-53; // 2^-53 + 2^-64
    EXPECT_EQ(ExtendedSum(1.0, tieBreaker), 1.0);
    EXPECT_NE(1.0 + tieBreaker, 1.0) << "the double sum rounds the other way";
    // Sums that are exact in both precisions must agree.
    EXPECT_EQ(ExtendedSum(20.5, -0.25), 20.25);
    EXPECT_EQ(ExtendedSum(0.0, -255.0), -255.0);
}

// Searches upward from raw 10000 for a reading whose temperature, added to 1e6, rounds differently
// in double and through ExtendedSum. It then runs one burst with Total seeded at 1e6, so the
// stored Total must follow the extended sum.
TEST_F(CycleTest, TotalIsTheExtendedSum) {
    Channels[1].A = A;
    Channels[1].B = B;
    Channels[1].C = C;
    // A reading whose temperature, added to a running sum of a million (some 40,000 readouts at
    // room temperature), rounds one way in double and the other way through the extended sum:
    // about one reading in a few thousand.
    const double start = 1e6;
    uint32_t raw = 10000;
    while (raw < 60000) {
        const double temp = SteinhartHart(raw, A, B, C).value();
        if (ExtendedSum(start, temp) != start + temp) {
            break;
        }
        ++raw;
    }
    // The assertion ends the test if no such reading exists below 60000.
    ASSERT_LT(raw, 60000u) << "no reading found whose sum rounds two ways";
    Channels[1].Total = start;
    joy.device[0] = JoyPosition{raw, 0};
    cycle.tmrReadTempTimer();
    samples(1, 50);
    const double temp = Channels[1].Temp;
    EXPECT_EQ(Channels[1].Total, ExtendedSum(start, temp));
    EXPECT_NE(Channels[1].Total, start + temp);
}

TEST_F(CycleTest, UnconvertibleBurstKeepsStatisticsAndOldLabel) {
    Channels[1].Active = true;
    Channels[1].A = A;
    Channels[1].B = B;
    Channels[1].C = C;
    joy.device[0] = JoyPosition{10000, 0};
    samples(1, 50);
    // Kept so the test can check that later failed conversions leave the label text alone.
    const std::string shown = labels.temp[1];
    ASSERT_EQ(shown, "25.0 \u00b0C (min:25.0 max:25.0)");

    // Raw 0 cannot be converted.
    joy.device[0] = JoyPosition{0, 0};
    // Restarts timer 1 after the previous burst switched it off.
    cycle.tmrReadTempTimer();
    samples(1, 50);
    EXPECT_EQ(Channels[1].Raw, 0);
    EXPECT_EQ(Channels[1].Temp, NoValue);
    // Count stays 1: a burst with no temperature adds nothing to the statistics.
    EXPECT_EQ(Channels[1].Count, 1);
    EXPECT_EQ(labels.raw[1], "0");
    EXPECT_EQ(labels.temp[1], shown) << "a Temp of NoValue keeps the old text";

    // All-zero coefficients cannot be converted either.
    Channels[1].A = Channels[1].B = Channels[1].C = 0;
    joy.device[0] = JoyPosition{9000, 0};
    cycle.tmrReadTempTimer();
    samples(1, 50);
    EXPECT_EQ(Channels[1].Raw, 9000);
    EXPECT_EQ(Channels[1].Temp, NoValue);
    EXPECT_EQ(Channels[1].Count, 1);
    EXPECT_EQ(labels.temp[1], shown);
}

TEST_F(CycleTest, ConversionFaultsBecomeNoValueAndTheBurstStillCompletes) {
    struct Case {
        const char* what;
        uint32_t raw;
        double a, b, c;
    };
    // A reading of 1 makes ln R zero, so the denominator is A alone. A zero A divides by zero, and
    // a subnormal A of either sign gives a reciprocal too large for a double.
    const Case cases[] = {
        {"zero denominator", 1, 0, 1e-3, 1e-7},       // ln 1 = 0, A = 0
        {"reciprocal overflows", 1, 1e-320, 1e-3, 0}, // 1/denormal is infinite as a double
        {"negative overflow", 1, -1e-320, 1e-3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAcquisitionState();
        InitChannels();
        // Each case starts with the timer running, since the previous case's completed burst
        // switched it off.
        val1.on = true;
        Channels[1].A = c.a;
        Channels[1].B = c.b;
        Channels[1].C = c.c;
        joy.device[0] = JoyPosition{c.raw, 0};
        samples(1, 50);
        EXPECT_EQ(Channels[1].Temp, NoValue);
        EXPECT_EQ(Channels[1].Count, 0);
        EXPECT_EQ(Channels[1].Total, 0);
        EXPECT_EQ(Channels[1].TMax, NoValue);
        // Even with no temperature, the fiftieth sample still ends the burst and clears its sums.
        EXPECT_FALSE(val1.on);
        EXPECT_EQ(SampleCount1, 0);
        EXPECT_EQ(SampleSum[1], 0);
    }
}

TEST_F(CycleTest, TemperatureOfExactlyNoValueIsStillCounted) {
    // Choose A so that 1/A - 273.15 == -255 exactly: the channel counts it, yet it reads as none.
    const double a = static_cast<double>(1.0L / 18.15L);
    ASSERT_EQ(static_cast<double>(1.0L / a - 273.15L), -255.0);
    Channels[1].A = a;
    joy.device[0] = JoyPosition{1, 0}; // ln 1 = 0: only A counts
    samples(1, 50);
    // A temperature equal to NoValue is still counted and added to Total, yet Temp then reads as
    // no value.
    EXPECT_EQ(Channels[1].Temp, NoValue);
    EXPECT_EQ(Channels[1].Count, 1);
    EXPECT_EQ(Channels[1].Total, -255.0);
}

TEST_F(CycleTest, LabelsOfActiveAndInactiveChannels) {
    Channels[1].Active = true;
    Channels[2].Active = false;
    Channels[1].A = A;
    Channels[1].B = B;
    Channels[1].C = C;
    labels.raw[2] = "stale";
    labels.temp[2] = "stale";
    joy.device[0] = JoyPosition{12345, 999};
    samples(1, 1);
    // Before the first burst an active channel shows raw "0" and gets no temperature label. An
    // inactive channel has both labels cleared, overwriting the stale texts.
    EXPECT_EQ(labels.raw[1], "0") << "an active channel shows 0 until its first burst";
    EXPECT_EQ(labels.temp.count(1), 0u);
    EXPECT_EQ(labels.raw[2], "");
    EXPECT_EQ(labels.temp[2], "");
    samples(1, 49);
    EXPECT_EQ(labels.raw[1], "12345");
    // Compares only from the degree sign on, so the check does not depend on the temperature's own
    // digits. It checks only that min and max are formatted to one decimal with a point.
    EXPECT_EQ(labels.temp[1].substr(labels.temp[1].find(" \u00b0C")),
              " \u00b0C (min:" + FormatFixed(Channels[1].TMin, 1, '.') +
                  " max:" + FormatFixed(Channels[1].TMax, 1, '.') + ")");
}

TEST(TemperatureText, DecimalSeparatorAndRounding) {
    // The separator replaces the point in all three numbers.
    EXPECT_EQ(TemperatureText(21.5, 20.0, 23.0, '.'), "21.5 \u00b0C (min:20.0 max:23.0)");
    EXPECT_EQ(TemperatureText(21.5, 20.0, 23.0, ','), "21,5 \u00b0C (min:20,0 max:23,0)");
}

TEST(FormatFixed, HalvesAwayFromZeroNoGrouping) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Exact halves round away from zero: 21872.5, -2.5, and 0.25, which is exact in binary. 0.15
    // is stored just below its half and rounds down, while 0.05 is stored just above and rounds
    // up. -0.04 rounds to a zero shown without a sign, and large values get no digit grouping.
    const Case cases[] = {
        {21872.5, 0, "21873"},       {21872.4999, 0, "21872"}, {-2.5, 0, "-3"}, {0.25, 1, "0.3"},
        {-0.25, 1, "-0.3"},          {0.15, 1, "0.1"}, // 0.15 lies below the half
        {1234567.0, 1, "1234567.0"}, {-0.04, 1, "0.0"},        {0, 0, "0"},     {65535, 0, "65535"},
        {-255, 1, "-255.0"},         {0.05, 1, "0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.text) << c.value;
    }
    EXPECT_EQ(FormatFixed(-12.25, 1, ','), "-12,3");
}

TEST(SteinhartHart, MatchesTheEquationInExtendedPrecision) {
    const double raw = 10000;
    const long double L = std::log(static_cast<long double>(raw));
    // The expected value takes the log and the whole expression in long double and rounds to
    // double once. EXPECT_EQ then demands the same bits, so the order of the additions matters
    // too.
    const double expected = static_cast<double>(1.0L / ((B * L + A) + C * L * L * L) - 273.15L);
    EXPECT_EQ(SteinhartHart(raw, A, B, C).value(), expected);
    EXPECT_NEAR(*SteinhartHart(19900, A, B, C), 10.0, 0.01);
    EXPECT_NEAR(*SteinhartHart(5330, A, B, C), 40.0, 0.01);
    // Readings below 1 have a negative logarithm and a negative cube; still a number.
    EXPECT_TRUE(SteinhartHart(0.5, 1e-2, 1e-4, 1e-7).has_value());
    // A reading of 0 or all-zero coefficients gives no value instead of a number.
    EXPECT_FALSE(SteinhartHart(0, A, B, C).has_value());
    EXPECT_FALSE(SteinhartHart(10000, 0, 0, 0).has_value());
}

TEST(Channels, StartValuesLeaveRawCoefficientsAndSwitchesAlone) {
    ResetAcquisitionState();
    Channels[2].Raw = 42;
    Channels[2].A = 1;
    Channels[2].Active = true;
    Channels[2].MBM = 9;
    Channels[2].Count = 5;
    SampleSum[2] = 17;
    SampleCount1 = 3;
    // InitChannels clears the statistics, temperatures and per-channel sums. It keeps Raw, the
    // coefficients, Active and MBM, and leaves SampleCount1 alone.
    InitChannels();
    EXPECT_EQ(Channels[2].Raw, 42);
    EXPECT_EQ(Channels[2].A, 1);
    EXPECT_TRUE(Channels[2].Active);
    EXPECT_EQ(Channels[2].MBM, 9);
    EXPECT_EQ(Channels[2].Count, 0);
    EXPECT_EQ(Channels[2].Temp, NoValue);
    EXPECT_EQ(Channels[2].TMin, NoValue);
    EXPECT_EQ(Channels[2].TMax, NoValue);
    EXPECT_EQ(SampleSum[2], 0);
    EXPECT_EQ(SampleCount1, 3);
    EXPECT_EQ(SamplesPerReading, 50);
}

} // namespace
