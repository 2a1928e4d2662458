#pragma once

#include "platform/joystick.h"
#include "platform/posix/input_devices.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

// The two system joysticks from the kernel's event devices. A device is a joystick when it
// reports absolute X and Y axes and has joystick buttons or sits on the game-port bus.
//
// Id 0 and 1 are the devices the user named, or else found in the kernel's order (event0,
// event1, ...): id 1 is read only when two joysticks are present. An opened device keeps its id
// until it is unplugged; the id then reads nothing (and does not take the other id's device)
// until a joystick is free for it again. A named device that is missing or unreadable reads
// nothing, like an unplugged one, and is opened once it is there.
//
// X and Y are RawAxisReading() of the axes' current values: the kernel's own counts on a game
// port, the logical range mapped onto 0..65535 elsewhere.
class EvdevJoystick : public AnnouncingJoystick {
public:
    // Notes for the user (a missing joystick, a device without permission), each said once.
    using Notes = std::function<void(const std::string&)>;

    EvdevJoystick(IInputDevices& devices, std::array<std::string, 2> named, Notes notes);

    std::optional<JoyPosition> read(int id) override;

private:
    struct Slot {
        std::unique_ptr<IInputDevice> device;
        std::string path;
    };

    bool acquire(int id);
    bool openNamed(int id);
    bool openDiscovered(int id);
    // The node of the device that id holds, or is named for: no other id takes it.
    uint64_t reservedFor(int id);
    // Opens a named device; says why it cannot be read, unless it is simply not there.
    std::unique_ptr<IInputDevice> tryOpen(const std::string& path);
    // Says text once for each key (a path, or "none" for no joystick at all).
    void note(const std::string& key, const std::string& text);

    IInputDevices& m_devices;
    std::array<std::string, 2> m_named;
    Notes m_notes;
    std::array<Slot, 2> m_slots;
    std::set<std::string> m_said; // the keys of the notes given so far
};

// Whether a device is one of the joysticks.
bool IsJoystick(const InputDeviceInfo& info);
