// The joystick position of an axis from what the kernel reports for it.

#include "platform/axis_reading.h"

#include <gtest/gtest.h>

namespace {

// The analog driver's range for a first reading x at load time: x/8 .. 2x - x/8.
AxisState GamePortAxis(int32_t count, int32_t bootReading) {
    return {count, bootReading / 8, 2 * bootReading - bootReading / 8};
}

struct Case {
    const char* what;
    AxisState axis;
    bool gamePort;
    uint32_t expected;
};

TEST(AxisReading, TableOfCases) {
    const Case cases[] = {
        {"game port: the count itself", GamePortAxis(10000, 9000), true, 10000},
        {"game port: a count beyond the guessed maximum", GamePortAxis(30000, 9000), true, 30000},
        {"game port: a count below the guessed minimum", GamePortAxis(100, 9000), true, 100},
        {"game port: zero", GamePortAxis(0, 2000), true, 0},
        {"game port: clamped above", GamePortAxis(70000, 9000), true, 65535},
        {"game port: clamped below", GamePortAxis(-5, 9000), true, 0},
        {"HID 0..1023: low end", {0, 0, 1023}, false, 0},
        {"HID 0..1023: high end", {1023, 0, 1023}, false, 65535},
        {"HID 0..1023: 511 is 32735.47, rounded down", {511, 0, 1023}, false, 32735},
        {"HID 0..1023: 512 is 32799.53, rounded up", {512, 0, 1023}, false, 32800},
        {"HID 0..1023: 1 is 64.06", {1, 0, 1023}, false, 64},
        {"HID 0..255: 128 is 32896 exactly", {128, 0, 255}, false, 32896},
        {"HID -32768..32767: centre", {0, -32768, 32767}, false, 32768},
        {"HID -32768..32767: low end", {-32768, -32768, 32767}, false, 0},
        {"HID: beyond the maximum sits on it", {2000, 0, 1023}, false, 65535},
        {"HID: below the minimum sits on it", {-3, 0, 1023}, false, 0},
        {"HID: full 32-bit range, no overflow", {INT32_MAX, INT32_MIN, INT32_MAX}, false, 65535},
        {"HID: an empty range", {5, 5, 5}, false, 0},
        {"HID: a reversed range", {5, 10, 0}, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawAxisReading(c.axis, c.gamePort), c.expected) << c.what;
    }
}

// Whatever the thermistor's temperature was when the driver loaded, the same count is the same
// reading: a calibration outlives a reboot.
TEST(AxisReading, GamePortReadingIgnoresTheBootTimeRange) {
    for (const int32_t count : {0, 250, 1125, 3750, 9000, 16875, 20000, 65535}) {
        EXPECT_EQ(RawAxisReading(GamePortAxis(count, 2000), true),
                  RawAxisReading(GamePortAxis(count, 9000), true))
            << count;
    }
}

} // namespace
