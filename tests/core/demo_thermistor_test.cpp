// The demo's simulated thermistor: the axis value it sets must read back, through the
// program's own conversion, as the temperature it simulates.

#include "core/acquisition/conversion.h"
#include "thermistor.h"

#include <gtest/gtest.h>

namespace {
constexpr double A = TenKiloOhmA;
constexpr double B = TenKiloOhmB;
constexpr double C = TenKiloOhmC;
} // namespace

TEST(DemoThermistor, RawReadingInvertsSteinhartHart) {
    EXPECT_NEAR(RawForTemperature(25.0, A, B, C), 10000.0, 5.0);
    for (double celsius = -20.0; celsius <= 80.0; celsius += 2.5) {
        const double raw = RawForTemperature(celsius, A, B, C);
        const std::optional<double> back = SteinhartHart(raw, A, B, C);
        ASSERT_TRUE(back.has_value()) << celsius;
        EXPECT_NEAR(*back, celsius, 1e-9) << celsius;
    }
    // Warmer means a lower reading for an NTC thermistor.
    EXPECT_GT(RawForTemperature(15.0, A, B, C), RawForTemperature(30.0, A, B, C));
}

TEST(DemoThermistor, AxisValueCoversTheReadingRange) {
    EXPECT_EQ(AxisForRaw(0.0), -32768);
    EXPECT_EQ(AxisForRaw(65535.0), 32767);
    EXPECT_EQ(AxisForRaw(10000.4), 10000 - 32768);
    EXPECT_EQ(AxisForRaw(-5.0), -32768); // colder than the axis can show
    EXPECT_EQ(AxisForRaw(1e6), 32767);   // hotter than the axis can show
    // The reading SDL's axis reports back (value + 32768) is the rounded raw reading.
    EXPECT_EQ(AxisForRaw(12345.6) + 32768, 12346);
}
