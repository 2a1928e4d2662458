// The demo's simulated hardware: the axis value its thermistor sets must read back, through the
// program's own conversion, as the temperature it simulates; its rooms move on as time goes by.

#include "core/acquisition/conversion.h"
#include "room_simulation.h"
#include "thermistor.h"

#include <gtest/gtest.h>

#include <chrono>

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

// The simulated rooms have no timer of their own: they move on when read, one step per
// RoomStepMilliseconds gone by, and a long pause is made up with a bounded number of steps.
TEST(DemoRooms, MoveOnOnlyWhenAStepIsDue) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    RoomSimulation rooms(start);
    rooms.step(start);
    const auto first = rooms.positions();

    rooms.StepWhenDue(start + 99ms);
    EXPECT_EQ(rooms.positions(), first) << "moved before a step was due";

    rooms.StepWhenDue(start + 100ms);
    const auto second = rooms.positions();
    EXPECT_NE(second, first) << "no step when one was due";

    // An hour without reads: made up at once, and the next step is due a step later.
    rooms.StepWhenDue(start + 1h + 150ms);
    const auto afterPause = rooms.positions();
    rooms.StepWhenDue(start + 1h + 199ms);
    EXPECT_EQ(rooms.positions(), afterPause);
    rooms.StepWhenDue(start + 1h + 200ms);
    EXPECT_NE(rooms.positions(), afterPause);
}
