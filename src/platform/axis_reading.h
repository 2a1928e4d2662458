#pragma once

#include <cstdint>

// What the kernel reports for one absolute axis: its current value and the range it declares.
struct AxisState {
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// The joystick port's position for an axis, 0..65535, proportional to what the port measures.
// On the game-port bus the kernel's analog driver reports its own count, which is proportional
// to the resistance on the axis; the range it declares is only a guess made from the first
// reading at load time (x/8 .. 2x - x/8), so it is ignored and the count is taken as it is,
// clamped to 0..65535. Every other bus (USB game-port adapters and other HID joysticks) has a
// fixed logical range, mapped onto 0..65535 the way the Windows joystick API maps it:
// (value - minimum) * 65535 / (maximum - minimum), rounded to the nearest count. No dead zone, no
// smoothing. A device that declares an empty or reversed range reads 0.
uint32_t RawAxisReading(const AxisState& axis, bool gamePortBus);
