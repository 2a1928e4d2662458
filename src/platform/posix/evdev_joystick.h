#pragma once

#include "platform/joystick.h"
#include "platform/posix/input_devices.h"
#include "platform/posix/joystick_axes.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

// What the user chose for one joystick: a device (a path, or empty for the one found) and its
// two axes (nullopt for the usual ones).
struct JoystickChoice {
    std::string device;
    std::optional<AxisPair> axes;
};

// The two system joysticks from the kernel's event devices. A device is a joystick when it
// reports absolute X and Y axes and has joystick buttons or sits on the game-port bus.
//
// Id 0 and 1 are the devices the user named, or else the joysticks found in the kernel's order
// (event0, event1, ...). A joystick keeps its place in that order whether it can be read or
// not: one that refuses to open (no permission yet) gives no samples, like an unplugged one,
// and the next joystick does not move up into its place. An opened device keeps its id until
// it is unplugged; the id then reads nothing (and does not take the other id's device) until a
// joystick is free for it again. A named device that is missing or unreadable reads nothing,
// like an unplugged one, and is opened once it is there.
//
// Axes: X and Y, unless the user chose others. When no second joystick is there and the first
// one's device has a third and fourth position axis (a game port in the analog driver's
// automatic mode: X, Y, rudder, throttle), id 1 reads those, channels 3 and 4 coming from the
// second stick on the same port; a second joystick plugged in takes them over, and they come
// back when it goes. Each reading is RawAxisReading() of the axis's current value: the kernel's
// own count on a game port, the logical range mapped onto 0..65535 elsewhere.
//
// A read that fails on a device that is there (EIO) skips that sample and the next tick asks
// again; only an unplugged device (ENODEV) lets its id go. What serves which channels is said
// once, at the start and at every change, and so is a missing device, one that cannot be read
// and one whose reads keep failing.
class EvdevJoystick : public AnnouncingJoystick {
public:
    // Notes for the user, each said once.
    using Notes = std::function<void(const std::string&)>;

    EvdevJoystick(IInputDevices& devices, std::array<JoystickChoice, 2> chosen, Notes notes);

    std::optional<JoyPosition> read(int id) override;
    bool failedForNow(int id) const override;

    // What serves one joystick.
    struct Serving {
        std::string path;
        InputDeviceInfo info;
        AxisPair axes;
        int error = 0;       // the errno of its open when it cannot be read (EACCES), else 0
        bool shared = false; // id 1 on id 0's device
    };
    // Looks for the joysticks as a read does, and says what serves each id now (nullopt: none).
    std::array<std::optional<Serving>, 2> serving();
    // What was said last of each id: the device and its channels, or why there is none ("" for
    // id 1 on id 0's device, said with it).
    std::array<std::string, 2> summary() const;

protected:
    void onDevicesChanged() override { m_changed = true; }

private:
    struct Slot {
        std::optional<Serving> serving;
        std::shared_ptr<IInputDevice> device; // null while it cannot be read
        int failures = 0;                     // read errors on this device
        int failuresInARow = 0;
        bool failedForNow = false; // the last read failed on a device that is there
        bool missing = false;      // a named device that is not there
        std::string unfit;         // why the device found cannot serve the id
    };

    Slot& slot(int id) { return m_slots[static_cast<std::size_t>(id)]; }
    const JoystickChoice& chosen(int id) const { return m_chosen[static_cast<std::size_t>(id)]; }
    // Takes what the devices changed into account: ids on a device they could not read, and id
    // 1 on id 0's device, look again.
    void refresh();
    // Finds a device for the id, and for the other one if it has none (so that what is said at
    // the start is said once); says what changed.
    void settle(int id);
    void acquire(int id);
    void acquireNamed(int id);
    void acquireDiscovered(int id);
    // Id 1 on the third and fourth axes of id 0's device, when it has them.
    void share();
    void drop(int id);
    // Opens an unreadable joystick's device again; false while it still cannot be read.
    bool reopen(int id);
    // The node of the device that id holds, or is named for: no other id takes it.
    uint64_t reservedFor(int id);
    // The default axes of a device for the id.
    std::optional<AxisPair> axesFor(int id, const InputDeviceInfo& info, bool sameAsOther) const;
    // Says what serves each id where that changed.
    void tell();
    std::string describe(int id) const;
    // Says text once for each key.
    void note(const std::string& key, const std::string& text);

    IInputDevices& m_devices;
    std::array<JoystickChoice, 2> m_chosen;
    Notes m_notes;
    std::array<Slot, 2> m_slots;
    bool m_changed = false;
    std::size_t m_seen = 0;            // event devices seen at the last look
    int m_unknown = 0;                 // of them, unreadable ones that nothing tells about
    std::array<std::string, 2> m_told; // what was said last of each id
    std::set<std::string> m_said;      // the keys of the notes given so far
};

// The channels an id serves, as the user counts them: "1-2", "3-4" or "1-4".
std::string ChannelsText(int id, bool sharedWithSecond);

// "X, Y", "rudder, throttle": the axes as the notes and the listing name them.
std::string AxesText(const AxisPair& axes);

// How to get read permission on an event device.
extern const char* const PermissionFix;
