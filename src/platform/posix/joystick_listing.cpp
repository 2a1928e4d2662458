/*
 * Builds the text lines of a listing of every event device: its path, name and bus, its stable
 * names, which joystick it serves, why it cannot be opened, and its absolute axes with their
 * readings, followed by the joystick's own summary. An EvdevJoystick over the same devices and
 * choices gives the serving assignment first; each device is then opened again here on its own to
 * be described and read, and released at the end of its turn.
 */
#include "platform/posix/joystick_listing.h"

#include "platform/posix/joystick_axes.h"

#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace {

std::string axisLabel(int code) {
    const std::string name = AxisName(code);
    // Single-letter names become capitals ("x" gives "X"); longer ones such as "rz" stay as they
    // are.
    return name.size() == 1 ? std::string(1, static_cast<char>(name[0] - 'a' + 'A')) : name;
}

// The role of a device: which joystick and channels it serves, or why none.
std::string role(const std::string& path, const std::optional<InputDeviceInfo>& info,
                 const std::array<std::optional<EvdevJoystick::Serving>, 2>& serving) {
    const auto serves = [&](const std::optional<EvdevJoystick::Serving>& s) {
        // A device matches by path or by node number, so a joystick named through a by-id link
        // still matches its eventN entry; a node of 0 never matches.
        return s && (s->path == path || (info && info->node != 0 && info->node == s->info.node));
    };
    const bool first = serves(serving[0]);
    const bool second = serves(serving[1]);
    // When id 1 reads id 0's device, both ids go on one line as channels 1-4.
    if (first && second && serving[1]->shared) {
        return "joystick 1: channels 1-4 (" + AxesText(serving[0]->axes) + ", " +
               AxesText(serving[1]->axes) + ")";
    }
    std::string text;
    if (first) {
        text = "joystick 1: channels 1-2 (" + AxesText(serving[0]->axes) + ")";
    }
    if (second) {
        text += (text.empty() ? "" : "; ") + std::string("joystick 2: channels 3-4 (") +
                AxesText(serving[1]->axes) + ")";
    }
    if (!text.empty()) {
        return text;
    }
    // Reached only for a device that serves no id; without info nothing tells whether it is a
    // joystick.
    if (!info) {
        return "unknown: neither it nor sysfs tells what it is";
    }
    if (IsJoystick(*info)) {
        return "a joystick, not used: two others come first";
    }
    return "not a joystick";
}

// One line per absolute axis: the reading Quelmor would count, the value and the declared range;
// only the axes' names for a device that cannot be opened.
void axisLines(IInputDevice* device, const InputDeviceInfo& info, std::vector<std::string>& lines) {
    // The bus decides how RawAxisReading turns the value into a reading.
    const bool gamePort = info.bus == BUS_GAMEPORT;
    for (int code = 0; code <= ABS_MAX; ++code) {
        if (!HasAxis(info, code)) {
            continue;
        }
        std::string line = "  " + axisLabel(code) + ": ";
        int error = 0;
        // Without an opened device no read is tried, so a device known only from sysfs lists its
        // axes with "no reading"; a failed read shows its errno text.
        const std::optional<AxisState> axis =
            device != nullptr ? device->axis(code, error) : std::nullopt;
        if (axis) {
            line += std::to_string(RawAxisReading(*axis, gamePort)) + " (value " +
                    std::to_string(axis->value) + ", range " + std::to_string(axis->minimum) +
                    " to " + std::to_string(axis->maximum) + ")";
        } else if (device != nullptr) {
            line += "no reading (" + std::string(std::strerror(error)) + ")";
        } else {
            line += "no reading";
        }
        lines.push_back(line);
    }
}

} // namespace

std::vector<std::string> JoystickListing(IInputDevices& devices,
                                         const std::array<JoystickChoice, 2>& chosen) {
    // Built only to learn what serves each id, and given no note callback.
    EvdevJoystick joystick(devices, chosen, {});
    const std::array<std::optional<EvdevJoystick::Serving>, 2> serving = joystick.serving();
    std::vector<std::string> lines;
    const std::vector<std::string> paths = devices.list();
    if (paths.empty()) {
        lines.emplace_back("no event devices in /dev/input");
    }
    for (const std::string& path : paths) {
        int error = 0;
        const std::unique_ptr<IInputDevice> device = devices.open(path, error);
        const std::optional<InputDeviceInfo> info =
            device ? std::optional<InputDeviceInfo>(device->info()) : devices.describe(path);
        std::string head = path;
        if (info) {
            head += (info->name.empty() ? "" : " \"" + info->name + "\"") + " (" +
                    BusName(info->bus) + ")";
        }
        lines.push_back(head);
        for (const std::string& name : devices.stableNames(path)) {
            lines.push_back("  also " + name);
        }
        lines.push_back("  " + role(path, info, serving));
        if (!device) {
            lines.push_back("  cannot be opened: " + std::string(std::strerror(error)));
            // The permission hint follows only a refusal for permission, not a missing or foreign
            // node.
            if (error == EACCES || error == EPERM) {
                lines.push_back(std::string("  to fix it, ") + PermissionFix);
            }
        }
        if (info) {
            axisLines(device.get(), *info, lines);
        }
    }
    for (const std::string& text : joystick.summary()) {
        // An empty entry is id 1 on id 0's device, which is already told on that device's line.
        if (!text.empty()) {
            lines.push_back(text);
        }
    }
    return lines;
}
