/*
 * Translates between the kernel's absolute-axis codes and the names users write, and judges
 * devices by their InputDeviceInfo. AxisNames serves both directions: parseAxis looks a name up to
 * give ParseAxisPair a code, and AxisName looks a code up for display. IsJoystick and ExtraAxes
 * decide, from the axes bitmap and bus alone, whether a device is a joystick and which pair of its
 * axes would give channels 3 and 4.
 */
#include "platform/posix/joystick_axes.h"

#include <linux/input.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct NamedAxis {
    int code;
    std::string_view name;
};

constexpr std::array<NamedAxis, 29> AxisNames{{
    {ABS_X, "x"},
    {ABS_Y, "y"},
    {ABS_Z, "z"},
    {ABS_RX, "rx"},
    {ABS_RY, "ry"},
    {ABS_RZ, "rz"},
    {ABS_THROTTLE, "throttle"},
    {ABS_RUDDER, "rudder"},
    {ABS_WHEEL, "wheel"},
    {ABS_GAS, "gas"},
    {ABS_BRAKE, "brake"},
    {ABS_HAT0X, "hat0x"},
    {ABS_HAT0Y, "hat0y"},
    {ABS_HAT1X, "hat1x"},
    {ABS_HAT1Y, "hat1y"},
    {ABS_HAT2X, "hat2x"},
    {ABS_HAT2Y, "hat2y"},
    {ABS_HAT3X, "hat3x"},
    {ABS_HAT3Y, "hat3y"},
    {ABS_PRESSURE, "pressure"},
    {ABS_DISTANCE, "distance"},
    {ABS_TILT_X, "tilt_x"},
    {ABS_TILT_Y, "tilt_y"},
    {ABS_TOOL_WIDTH, "tool_width"},
    {ABS_VOLUME, "volume"},
    {ABS_PROFILE, "profile"},
    {ABS_MISC, "misc"},
    {ABS_MT_POSITION_X, "mt_position_x"},
    {ABS_MT_POSITION_Y, "mt_position_y"},
}};

// One axis of a list: a name or a code; -1 when it is neither.
int parseAxis(std::string text) {
    // Lower-casing and dropping "abs_" let "ABS_RZ", "Abs_rz" and "rz" all match the table's entry
    // for ABS_RZ.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.rfind("abs_", 0) == 0) {
        text.erase(0, 4);
    }
    for (const NamedAxis& axis : AxisNames) {
        if (text == axis.name) {
            return axis.code;
        }
    }
    // A number must start with a digit, so "-1", "+5" and " 5" are refused; strtol with base 0
    // then takes decimal, 0x hex, and also a leading 0 as octal, so "010" is code 8.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0) {
        return -1;
    }
    char* end = nullptr;
    const long code = std::strtol(text.c_str(), &end, 0);
    return *end == '\0' && code >= 0 && code <= ABS_MAX ? static_cast<int>(code) : -1;
}

} // namespace

bool IsJoystick(const InputDeviceInfo& info) {
    return HasAxis(info, ABS_X) && HasAxis(info, ABS_Y) &&
           (info.joystickButtons || info.bus == BUS_GAMEPORT);
}

std::optional<AxisPair> ExtraAxes(const InputDeviceInfo& info) {
    // On the game port only rudder and throttle count; no other pair is tried there.
    if (info.bus == BUS_GAMEPORT) {
        if (HasAxis(info, ABS_RUDDER) && HasAxis(info, ABS_THROTTLE)) {
            return AxisPair{ABS_RUDDER, ABS_THROTTLE};
        }
        return std::nullopt;
    }
    std::array<int, 2> found{};
    std::size_t n = 0;
    // The scan stops at two: a device with Z, RZ and throttle gives {Z, RZ}, one with only Z gives
    // nullopt.
    for (int code = ABS_Z; code <= ABS_BRAKE && n < found.size(); ++code) {
        if (HasAxis(info, code)) {
            found[n++] = code;
        }
    }
    if (n < found.size()) {
        return std::nullopt;
    }
    return AxisPair{found[0], found[1]};
}

std::string AxisName(int code) {
    for (const NamedAxis& axis : AxisNames) {
        if (axis.code == code) {
            return std::string(axis.name);
        }
    }
    char text[16];
    static_cast<void>(std::snprintf(text, sizeof text, "axis 0x%02x", static_cast<unsigned>(code)));
    return text;
}

std::optional<AxisPair> ParseAxisPair(const std::string& text) {
    const std::size_t comma = text.find(',');
    // Exactly one comma is accepted; spaces are not trimmed, so "x, y" fails, since " y" is
    // neither a name nor starts with a digit.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
        return std::nullopt;
    }
    const int x = parseAxis(text.substr(0, comma));
    const int y = parseAxis(text.substr(comma + 1));
    // The same axis twice, as in "x,abs_x", is refused.
    if (x < 0 || y < 0 || x == y) {
        return std::nullopt;
    }
    return AxisPair{x, y};
}

std::string BusName(uint16_t bus) {
    switch (bus) {
    case BUS_GAMEPORT:
        return "game port";
    case BUS_USB:
        return "USB";
    case BUS_BLUETOOTH:
        return "Bluetooth";
    case BUS_I8042:
        return "i8042";
    case BUS_HOST:
        return "host";
    case BUS_VIRTUAL:
        return "virtual";
    default:
        break;
    }
    char text[16];
    static_cast<void>(std::snprintf(text, sizeof text, "bus 0x%02x", static_cast<unsigned>(bus)));
    return text;
}
