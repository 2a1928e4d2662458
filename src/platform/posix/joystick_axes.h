#pragma once

#include "platform/posix/input_devices.h"

#include <cstdint>
#include <optional>
#include <string>

// The two axes one joystick reads: the first for its first channel (1 or 3), the second for
// its other (2 or 4). Codes are the kernel's ABS_* numbers.
struct AxisPair {
    int x = 0; // ABS_X
    int y = 1; // ABS_Y
    bool operator==(const AxisPair&) const = default;
};

// Whether a device is one of the joysticks: absolute X and Y axes, and joystick buttons or the
// game-port bus (a game-port joystick may have no buttons wired).
bool IsJoystick(const InputDeviceInfo& info);

// The axes that give channels 3 and 4 when one device serves all four channels, or nullopt when
// it has no such pair. On the game-port bus the analog driver names the port's axes X, Y,
// rudder, throttle in pin order (3, 6, 11, 13), so the second stick's X and Y are rudder and
// throttle. Elsewhere (a USB adapter, any HID device) they are the third and fourth position
// axes in code order (Z, RX, RY, RZ, throttle, rudder, wheel, gas, brake); hats, pressure,
// distance, tilt, volume and the multi-touch axes are no positions a thermistor could give.
std::optional<AxisPair> ExtraAxes(const InputDeviceInfo& info);

// The user's name of an axis: x, y, z, rx, ry, rz, throttle, rudder, wheel, gas, brake, hat0x
// ... for the kernel's ABS_* codes, "axis 0x28" for codes without one.
std::string AxisName(int code);

// "x,y", "rudder,throttle", "abs_rz,0x05", "2,5": two different axes by name (as AxisName gives
// them, with or without "abs_", any case) or by code (decimal or 0x hex, up to ABS_MAX).
// nullopt for anything else.
std::optional<AxisPair> ParseAxisPair(const std::string& text);

// "game port", "USB", "Bluetooth", ... or "bus 0x19" for the bus types without a name here.
std::string BusName(uint16_t bus);

// Whether the device has the axis.
inline bool HasAxis(const InputDeviceInfo& info, int code) {
    return code >= 0 && code < 64 && ((info.axes >> code) & 1U) != 0;
}
