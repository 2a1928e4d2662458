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

TEST(DemoThermistor, PositionCoversTheReadingRange) {
    EXPECT_EQ(PositionForRaw(0.0), 0u);
    EXPECT_EQ(PositionForRaw(65535.0), 65535u);
    EXPECT_EQ(PositionForRaw(10000.4), 10000u);
    EXPECT_EQ(PositionForRaw(12345.6), 12346u);
    EXPECT_EQ(PositionForRaw(-5.0), 0u); // beyond what the axis can show
    EXPECT_EQ(PositionForRaw(1e6), 65535u);
}
