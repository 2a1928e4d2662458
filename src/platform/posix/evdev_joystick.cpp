/*
 * Serves two joystick ids from evdev devices. Each id uses the device path named for it, or a
 * joystick found in the device listing, and turns the X/Y axis states into positions with
 * RawAxisReading. settle runs before reads and before serving(). When m_changed is set, refresh
 * empties the slots worth a fresh look. acquire then fills empty slots, id 0 first, because what
 * id 1 may take depends on what id 0 reserves. With no second joystick, id 1 may share id 0's
 * device on its extra axes. tell passes each slot's description to the notes callback only when it
 * changes, and note passes a keyed message only once.
 */
#include "platform/posix/evdev_joystick.h"

#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Read errors in a row after which a device that is there rests like an absent one until the
// next readout or arrival: a burst's worth, far beyond a flaky adapter's odd failure.
constexpr int FailuresBeforeRest = 50;

} // namespace

// describe appends this when a device is refused with EACCES or EPERM, and when some listed
// devices could be neither opened nor described.
const char* const PermissionFix =
    "add yourself to the input group (sudo adduser \"$USER\" input, then log in again), or "
    "install the package's udev rule and run sudo udevadm trigger --subsystem-match=input; see "
    "the README";

namespace {

// An empty name gives nothing at all, not an empty pair of quotes.
std::string quoted(const std::string& name) {
    return name.empty() ? std::string() : " \"" + name + "\"";
}

} // namespace

std::string AxesText(const AxisPair& axes) {
    auto upper = [](std::string name) {
        // X and Y as the wiring table writes them; the others by their kernel names.
        return name.size() == 1 ? std::string(1, static_cast<char>(name[0] - 'a' + 'A')) : name;
    };
    return upper(AxisName(axes.x)) + ", " + upper(AxisName(axes.y));
}

namespace {

struct Candidate {
    std::string path;
    InputDeviceInfo info;
    // error holds the open's errno when the device could not be opened, and 0 otherwise.
    std::unique_ptr<IInputDevice> device; // null: cannot be opened, or held by the other id
    int error = 0;
};

// Which of the joysticks present the id takes: its own place in the kernel's order or, when that
// device is not free (the other id holds it, or numbers shifted after an unplug), the first free
// one. Id 1 is a second joystick: with only one present it takes none.
std::optional<std::size_t> choose(const std::vector<Candidate>& joysticks, int id,
                                  uint64_t reserved) {
    const auto own = static_cast<std::size_t>(id);
    if (own >= joysticks.size()) {
        return std::nullopt;
    }
    // Example: joysticks A and B are present and id 1 asks while B's node is reserved by id 0.
    // Index 1 is taken, so the loop below gives index 0 (A). With A alone present and reserved by
    // the other id, the result is nullopt.
    if (joysticks[own].info.node != reserved) {
        return own;
    }
    for (std::size_t i = 0; i < joysticks.size(); ++i) {
        if (joysticks[i].info.node != reserved) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

std::string ChannelsText(int id, bool sharedWithSecond) {
    // Id 0 covers channels 1-4 when id 1 shares its device on the third and fourth axes.
    if (id == 0) {
        return sharedWithSecond ? "1-4" : "1-2";
    }
    return "3-4";
}

EvdevJoystick::EvdevJoystick(IInputDevices& devices, std::array<JoystickChoice, 2> chosen,
                             Notes notes)
    : m_devices(devices), m_chosen(std::move(chosen)), m_notes(std::move(notes)) {}

std::optional<JoyPosition> EvdevJoystick::read(int id) {
    // Ids outside 0..1 never touch the slots.
    if (id < 0 || id > 1) {
        return std::nullopt;
    }
    settle(id);
    Slot& s = slot(id);
    // Cleared on every read, so failedForNow reports only the latest read.
    s.failedForNow = false;
    // A second try only after an unplug, for the device that takes the id's place.
    for (int attempt = 0; attempt < 2 && s.serving; ++attempt) {
        // A slot served without an open device (the open was refused at acquire time) tries the
        // open again here. On failure, reopen may also drop the slot.
        if (!s.device && !reopen(id)) {
            return std::nullopt;
        }
        const AxisPair axes = s.serving->axes;
        int error = 0;
        const std::optional<AxisState> x = s.device->axis(axes.x, error);
        // y is asked only when x succeeded, so error keeps the first failure's code.
        const std::optional<AxisState> y = x ? s.device->axis(axes.y, error) : std::nullopt;
        if (x && y) {
            s.failuresInARow = 0;
            // The bus decides between the game-port's raw count and the declared-range mapping.
            const bool gamePort = s.serving->info.bus == BUS_GAMEPORT;
            return JoyPosition{RawAxisReading(*x, gamePort), RawAxisReading(*y, gamePort)};
        }
        if (error == ENODEV) {
            // Unplugged: the id lets it go and looks again.
            drop(id);
            settle(id);
            continue;
        }
        // There, but this read failed: the sample is skipped and the next tick asks again.
        ++s.failures;
        ++s.failuresInARow;
        // The 50th consecutive failure sets this false, so the caller stops asking each tick. Any
        // success resets the run of failures.
        s.failedForNow = s.failuresInARow < FailuresBeforeRest;
        // failures is reset only by acquire, not by a success. note keys the message on the path,
        // so it is said at most once per device.
        if (s.failures >= 2) {
            note("fails " + s.serving->path, "joystick " + std::to_string(id + 1) + ": reading " +
                                                 s.serving->path + " fails now and then (" +
                                                 std::strerror(error) +
                                                 "); those samples are skipped");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool EvdevJoystick::failedForNow(int id) const {
    // Const and without settle: it only reports what the last read left.
    return id >= 0 && id <= 1 && m_slots[static_cast<std::size_t>(id)].failedForNow;
}

std::array<std::optional<EvdevJoystick::Serving>, 2> EvdevJoystick::serving() {
    // Both ids are settled so that both slots are filled before they are returned.
    settle(0);
    settle(1);
    return {slot(0).serving, slot(1).serving};
}

std::array<std::string, 2> EvdevJoystick::summary() const {
    return {describe(0), describe(1)};
}

void EvdevJoystick::refresh() {
    // A slot with no open device gets a fresh look, because it may be readable now. A shared id 1
    // is released, because a second joystick may have arrived. A slot with its own open device
    // keeps it.
    m_changed = false;
    for (int id = 0; id <= 1; ++id) {
        Slot& s = slot(id);
        if (s.serving && (!s.device || s.serving->shared)) {
            s.serving.reset();
            s.device.reset();
        }
    }
}

void EvdevJoystick::settle(int id) {
    if (m_changed) {
        refresh();
    }
    // Once this id is served, the other id's empty slot waits for its own read or for serving().
    if (slot(id).serving) {
        return;
    }
    // Both ids, the first one first: what id 1 takes depends on it.
    for (int each = 0; each <= 1; ++each) {
        if (!slot(each).serving) {
            acquire(each);
        }
    }
    // tell runs after every acquisition round, so a changed state is reported at once.
    tell();
}

void EvdevJoystick::acquire(int id) {
    Slot& s = slot(id);
    // Counters and past reasons are cleared, so describe reflects only this attempt.
    s.failures = 0;
    s.failuresInARow = 0;
    s.missing = false;
    s.unfit.clear();
    if (!chosen(id).device.empty()) {
        acquireNamed(id);
    } else {
        acquireDiscovered(id);
    }
}

std::optional<AxisPair> EvdevJoystick::axesFor(int id, const InputDeviceInfo& info,
                                               bool sameAsOther) const {
    // Chosen axes must both exist on the device. Otherwise the device is unfit, even if it has X
    // and Y.
    if (const std::optional<AxisPair>& axes = chosen(id).axes) {
        if (HasAxis(info, axes->x) && HasAxis(info, axes->y)) {
            return axes;
        }
        return std::nullopt;
    }
    if (id == 1 && sameAsOther) {
        // Id 1 on the device id 0 already serves uses that device's further axes.
        return ExtraAxes(info);
    }
    if (HasAxis(info, ABS_X) && HasAxis(info, ABS_Y)) {
        return AxisPair{ABS_X, ABS_Y};
    }
    return std::nullopt;
}

void EvdevJoystick::acquireNamed(int id) {
    Slot& s = slot(id);
    const std::string& path = chosen(id).device;
    int error = 0;
    std::unique_ptr<IInputDevice> device = m_devices.open(path, error);
    std::optional<InputDeviceInfo> info;
    if (device) {
        info = device->info();
    } else if (error == ENOENT) {
        s.missing = true;
        return;
    } else {
        // The open failed for another reason, such as a permission error. The device's description
        // is taken without opening it.
        info = m_devices.describe(path);
    }
    const Slot& other = slot(1 - id);
    const bool same = info && other.serving && other.serving->info.node == info->node;
    // Without any info, a placeholder pair keeps the named slot served, so describe can say why it
    // cannot be read. The chosen axes replace the placeholder when there are any.
    std::optional<AxisPair> axes = info ? axesFor(id, *info, same) : AxisPair{};
    if (!info && chosen(id).axes) {
        axes = chosen(id).axes;
    }
    if (!axes) {
        const std::string lacking = same && !chosen(id).axes
                                        ? "third and fourth axis"
                                        : "axes " + AxesText(chosen(id).axes.value_or(AxisPair{}));
        s.unfit = path + " is no joystick for channels " + ChannelsText(id, false) +
                  " (it has no " + lacking + ")";
        return;
    }
    // Error is 0 when the open worked. Otherwise read retries the open later through reopen.
    s.serving = Serving{path, info.value_or(InputDeviceInfo{}), *axes, device ? 0 : error, false};
    s.device = std::move(device);
}

uint64_t EvdevJoystick::reservedFor(int id) {
    const Slot& s = slot(id);
    if (s.serving) {
        // A shared id reserves nothing, so the discovered id may take any device.
        return s.serving->shared ? 0 : s.serving->info.node;
    }
    // A device named for the id is its own, opened by it yet or not.
    const std::string& named = chosen(id).device;
    if (named.empty()) {
        return 0;
    }
    int error = 0;
    // The device is opened only to learn its node and is closed again at the end of this
    // statement.
    if (const std::unique_ptr<IInputDevice> device = m_devices.open(named, error)) {
        return device->info().node;
    }
    const std::optional<InputDeviceInfo> info = m_devices.describe(named);
    return info ? info->node : 0;
}

void EvdevJoystick::acquireDiscovered(int id) {
    const int other = 1 - id;
    const uint64_t reserved = reservedFor(other);
    const Slot& otherSlot = slot(other);
    // Empty when the other id is unserved or shared. Then every listed path is opened here.
    const std::string otherPath =
        otherSlot.serving && !otherSlot.serving->shared ? otherSlot.serving->path : "";
    // The joysticks present now, in the kernel's order, whether they can be read or not. The
    // other id's device keeps its place in the order without a second open.
    std::vector<Candidate> joysticks;
    // describe reads both counts to explain why no joystick was found.
    m_unknown = 0;
    const std::vector<std::string> paths = m_devices.list();
    m_seen = paths.size();
    for (const std::string& path : paths) {
        if (path == otherPath) {
            joysticks.push_back(Candidate{path, otherSlot.serving->info, nullptr, 0});
            continue;
        }
        int error = 0;
        std::unique_ptr<IInputDevice> device = m_devices.open(path, error);
        if (device) {
            // A device that is no joystick is closed when device goes out of scope.
            if (IsJoystick(device->info())) {
                InputDeviceInfo info = device->info();
                joysticks.push_back(Candidate{path, std::move(info), std::move(device), 0});
            }
            continue;
        }
        if (error == ENOENT || error == ENODEV) {
            continue; // gone since the listing, or no input device
        }
        // Devices that can be neither opened nor described are counted for describe's permission
        // advice.
        if (std::optional<InputDeviceInfo> info = m_devices.describe(path)) {
            if (IsJoystick(*info)) {
                joysticks.push_back(Candidate{path, std::move(*info), nullptr, error});
            }
        } else {
            ++m_unknown;
        }
    }
    const std::optional<std::size_t> pick = choose(joysticks, id, reserved);
    if (!pick) {
        if (id == 1) {
            // With no joystick of its own, id 1 falls back to sharing id 0's device.
            share();
        }
        return;
    }
    Candidate& c = joysticks[*pick];
    // A discovered device is the id's own, never shared, so the chosen axes or X/Y apply.
    const std::optional<AxisPair> axes = axesFor(id, c.info, false);
    if (!axes) {
        slot(id).unfit = c.path + " has not the axes " +
                         AxesText(chosen(id).axes.value_or(AxisPair{})) + " chosen for channels " +
                         ChannelsText(id, false);
        return;
    }
    Slot& s = slot(id);
    s.serving = Serving{c.path, c.info, *axes, c.error, false};
    // The device may be null when the open failed (c.error set). read then reopens it.
    s.device = std::move(c.device);
}

void EvdevJoystick::share() {
    const Slot& first = slot(0);
    Slot& s = slot(1);
    // A device named for id 1 rules out sharing. id 1 then waits for that device.
    if (!first.serving || !chosen(1).device.empty()) {
        return;
    }
    const std::optional<AxisPair> axes = axesFor(1, first.serving->info, true);
    if (!axes) {
        return;
    }
    s.serving =
        Serving{first.serving->path, first.serving->info, *axes, first.serving->error, true};
    // Both slots now hold the same device object, which is why reopen hands id 0's new device on
    // to id 1.
    s.device = first.device;
}

void EvdevJoystick::drop(int id) {
    // Id 1 on id 0's device goes with it.
    const bool both = id == 0 && slot(1).serving && slot(1).serving->shared;
    // The loop runs once, or twice when id 0 drops its sharing id 1 as well.
    for (int each = id; each <= (both ? 1 : id); ++each) {
        slot(each).serving.reset();
        slot(each).device.reset();
    }
}

bool EvdevJoystick::reopen(int id) {
    Slot& s = slot(id);
    int error = 0;
    std::unique_ptr<IInputDevice> device = m_devices.open(s.serving->path, error);
    if (!device) {
        // Any error other than ENOENT keeps the slot served with no device, so the next read tries
        // the open again.
        if (error == ENOENT) {
            drop(id);
            tell();
        }
        return false;
    }
    s.serving->error = 0;
    // The reopened device may be a different one at the same path, so its info is taken again.
    s.serving->info = device->info();
    s.device = std::move(device);
    // A shared id 1 must read through the new device too, or it would keep the closed one.
    if (id == 0 && slot(1).serving && slot(1).serving->shared) {
        slot(1).serving->error = 0;
        slot(1).device = s.device;
    }
    tell();
    return true;
}

std::string EvdevJoystick::describe(int id) const {
    const Slot& s = m_slots[static_cast<std::size_t>(id)];
    const std::string who = "joystick " + std::to_string(id + 1) + ": ";
    const Slot& second = m_slots[1];
    // Only id 0 can have its channels extended by a sharing id 1.
    const bool shared = id == 0 && second.serving && second.serving->shared;
    const std::string channels = ChannelsText(id, shared);
    if (s.serving) {
        if (s.serving->shared) {
            return {}; // said with joystick 1
        }
        const Serving& v = *s.serving;
        std::string text = who + v.path + quoted(v.info.name) + " (" + BusName(v.info.bus) + ")";
        if (v.error != 0) {
            text += " cannot be read (" + std::string(std::strerror(v.error)) + "): channels " +
                    channels + " give no readings until it can";
            if (v.error == EACCES || v.error == EPERM) {
                text += std::string("; to fix it, ") + PermissionFix;
            }
            return text;
        }
        text += ": channels " + channels + " (" + AxesText(v.axes);
        if (shared) {
            text += ", " + AxesText(second.serving->axes);
        }
        return text + ")";
    }
    if (s.missing) {
        // The named device was not there (ENOENT) when the id last looked.
        return who + chosen(id).device + " is not there: channels " + channels +
               " give no readings until it is";
    }
    if (!s.unfit.empty()) {
        return who + s.unfit + ": channels " + channels + " give no readings";
    }
    if (id == 1) {
        // Without a first joystick, that one's line says it all.
        if (!m_slots[0].serving) {
            return {};
        }
        return who + "none (no second joystick, and joystick 1 has no third and fourth axis): "
                     "channels 3-4 give no readings";
    }
    // Id 0 has no device because id 1's device was the only joystick free for it.
    if (second.serving) {
        return who + "none free (joystick 2 has " + second.serving->path + "): channels 1-2 give " +
               "no readings until another joystick is plugged in";
    }
    std::string text = "no joystick found among the " + std::to_string(m_seen) +
                       " event devices in /dev/input: channels 1-4 give no readings";
    if (m_unknown > 0) {
        text += " (" + std::to_string(m_unknown) + " of them not readable: to read them, " +
                PermissionFix + ")";
    }
    return text;
}

void EvdevJoystick::tell() {
    for (int id = 0; id <= 1; ++id) {
        const std::string text = describe(id);
        // No joystick at all is one state, however many other devices come and go.
        const std::string key = text.rfind("no joystick found", 0) == 0 ? "none" : text;
        std::string& told = m_told[static_cast<std::size_t>(id)];
        if (key != told) {
            told = key;
            // An empty text still updates told, so a later non-empty text counts as a change and
            // is said.
            if (!text.empty() && m_notes) {
                m_notes(text);
            }
        }
    }
}

void EvdevJoystick::note(const std::string& key, const std::string& text) {
    // insert's second member is true only the first time a key is seen, so each key is said once.
    if (m_notes && m_said.insert(key).second) {
        m_notes(text);
    }
}
