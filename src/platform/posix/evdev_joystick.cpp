#include "platform/posix/evdev_joystick.h"

#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

bool IsJoystick(const InputDeviceInfo& info) {
    return info.absX && info.absY && (info.joystickButtons || info.bus == BUS_GAMEPORT);
}

EvdevJoystick::EvdevJoystick(IInputDevices& devices, std::array<std::string, 2> named, Notes notes)
    : m_devices(devices), m_named(std::move(named)), m_notes(std::move(notes)) {}

std::optional<JoyPosition> EvdevJoystick::read(int id) {
    if (id < 0 || id > 1 || !acquire(id)) {
        return std::nullopt;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(id)];
    const std::optional<AxisState> x = slot.device->axis(ABS_X);
    const std::optional<AxisState> y = x ? slot.device->axis(ABS_Y) : std::nullopt;
    if (!x || !y) {
        // Unplugged (or gone bad): let the id go, so that it can find the device again.
        slot.device.reset();
        slot.path.clear();
        return std::nullopt;
    }
    const bool gamePort = slot.device->info().bus == BUS_GAMEPORT;
    return JoyPosition{RawAxisReading(*x, gamePort), RawAxisReading(*y, gamePort)};
}

bool EvdevJoystick::acquire(int id) {
    if (m_slots[static_cast<std::size_t>(id)].device) {
        return true;
    }
    return m_named[static_cast<std::size_t>(id)].empty() ? openDiscovered(id) : openNamed(id);
}

bool EvdevJoystick::openNamed(int id) {
    Slot& slot = m_slots[static_cast<std::size_t>(id)];
    const std::string& path = m_named[static_cast<std::size_t>(id)];
    slot.device = tryOpen(path);
    if (slot.device && !IsJoystick(slot.device->info())) {
        note(path,
             path + " is no joystick (it has no absolute X and Y axes with joystick buttons)");
        slot.device.reset();
    }
    if (slot.device) {
        slot.path = path;
    }
    return static_cast<bool>(slot.device);
}

namespace {

using Candidate = std::pair<std::string, std::unique_ptr<IInputDevice>>;

// Which of the joysticks present the id takes: its own place in the kernel's order or, when that
// device is not free (the other id holds it, or numbers shifted after an unplug), the first free
// one. Id 1 is a second joystick: with only one present it takes none.
std::optional<std::size_t> choose(const std::vector<Candidate>& joysticks, int id,
                                  const std::function<bool(const Candidate&)>& free) {
    const auto own = static_cast<std::size_t>(id);
    if (own >= joysticks.size()) {
        return std::nullopt;
    }
    if (free(joysticks[own])) {
        return own;
    }
    for (std::size_t i = 0; i < joysticks.size(); ++i) {
        if (free(joysticks[i])) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

uint64_t EvdevJoystick::reservedFor(int id) {
    const Slot& slot = m_slots[static_cast<std::size_t>(id)];
    if (slot.device) {
        return slot.device->info().node;
    }
    // A device named for the id is its own, opened by it yet or not.
    const std::string& named = m_named[static_cast<std::size_t>(id)];
    int error = 0;
    const std::unique_ptr<IInputDevice> device =
        named.empty() ? nullptr : m_devices.open(named, error);
    return device ? device->info().node : 0;
}

bool EvdevJoystick::openDiscovered(int id) {
    const int other = 1 - id;
    const uint64_t reserved = reservedFor(other);
    const std::string& otherPath = m_slots[static_cast<std::size_t>(other)].path;
    // The joysticks present now, in the kernel's order, opened to look at them; kept is the one
    // this id takes. The other id's device keeps its place in the order without a second open.
    std::vector<Candidate> joysticks;
    int unreadable = 0;
    const std::vector<std::string> paths = m_devices.list();
    for (const std::string& path : paths) {
        int error = 0;
        std::unique_ptr<IInputDevice> device =
            path == otherPath ? nullptr : m_devices.open(path, error);
        if (device ? IsJoystick(device->info()) : path == otherPath) {
            joysticks.emplace_back(path, std::move(device));
        }
        unreadable += error == EACCES || error == EPERM ? 1 : 0;
    }
    const std::optional<std::size_t> pick =
        choose(joysticks, id, [reserved](const Candidate& candidate) {
            return candidate.second && candidate.second->info().node != reserved;
        });
    if (!pick) {
        if (joysticks.empty()) {
            std::string text = "no joystick found among the " + std::to_string(paths.size()) +
                               " event devices in /dev/input";
            if (unreadable > 0) {
                text += " (" + std::to_string(unreadable) +
                        " of them not readable: see the README on the input group and the "
                        "udev rule)";
            }
            note("none", text);
        }
        return false;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(id)];
    slot.path = joysticks[*pick].first;
    slot.device = std::move(joysticks[*pick].second);
    return true;
}

std::unique_ptr<IInputDevice> EvdevJoystick::tryOpen(const std::string& path) {
    int error = 0;
    std::unique_ptr<IInputDevice> device = m_devices.open(path, error);
    if (!device && error != ENOENT) {
        note(path, "cannot read " + path + ": " + std::strerror(error) +
                       (error == EACCES || error == EPERM
                            ? " (see the README on the input group and the udev rule)"
                            : ""));
    }
    return device;
}

void EvdevJoystick::note(const std::string& key, const std::string& text) {
    if (m_notes && m_said.insert(key).second) {
        m_notes(text);
    }
}
