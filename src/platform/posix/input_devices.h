#pragma once

#include "platform/axis_reading.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the evdev joystick source needs to know of one input device: from the device when it is
// opened, or from sysfs, which anyone may read, when it cannot be.
struct InputDeviceInfo {
    uint64_t node = 0;            // the device number of its node: two paths to one share it
    uint16_t bus = 0;             // BUS_GAMEPORT, BUS_USB, ... (linux/input.h)
    uint64_t axes = 0;            // bit n set: reports the absolute axis n (ABS_X = 0, ...)
    bool joystickButtons = false; // has joystick or gamepad buttons
    std::string name;             // the driver's name ("Analog 4-axis 4-button joystick")
};

// One opened input device.
class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    virtual const InputDeviceInfo& info() const = 0;
    // The axis's current value and declared range (ABS_X, ABS_RUDDER, ...); nullopt with an errno
    // value in error when the read fails: ENODEV once the device is unplugged (or revoked), any
    // other value for a read that failed this time (EIO from a flaky adapter).
    virtual std::optional<AxisState> axis(int code, int& error) = 0;
};

// The host's input devices: the layer under the evdev joystick source, faked in its tests.
class IInputDevices {
public:
    virtual ~IInputDevices() = default;
    // The event devices present now, in the order the kernel numbered them (event0, event1, ...).
    virtual std::vector<std::string> list() = 0;
    // Opens a device without blocking; nullptr with an errno value in error when it cannot
    // (ENOENT, EACCES, ...; ENODEV for a path that is no input device).
    virtual std::unique_ptr<IInputDevice> open(const std::string& path, int& error) = 0;
    // What can be known of a device without opening it (its sysfs attributes), for one that
    // refuses to open; nullopt when nothing can.
    virtual std::optional<InputDeviceInfo> describe(const std::string& /*path*/) {
        return std::nullopt;
    }
    // The device's stable names: the links to it under by-id and by-path.
    virtual std::vector<std::string> stableNames(const std::string& /*path*/) { return {}; }
};

// The kernel's event devices under /dev/input, read through libevdev. Each axis read is one
// EVIOCGABS, which gives the current value without reading or waiting for events.
// What cannot be opened is described from sysfs (/sys/class/input/eventN/device/: name,
// id/bustype, capabilities/abs and key).
class EvdevInputDevices : public IInputDevices {
public:
    explicit EvdevInputDevices(std::string directory = "/dev/input",
                               std::string sysfs = "/sys/class/input");
    std::vector<std::string> list() override;
    std::unique_ptr<IInputDevice> open(const std::string& path, int& error) override;
    std::optional<InputDeviceInfo> describe(const std::string& path) override;
    std::vector<std::string> stableNames(const std::string& path) override;

private:
    std::string m_directory;
    std::string m_sysfs;
};

// Tells when input devices come and go: udev's notifications for the input subsystem, sent
// once udev has set the device's permissions and links. descriptor() becomes readable then;
// drain() takes what arrived without blocking. Without udev (a container) descriptor() is -1.
class InputDeviceMonitor {
public:
    InputDeviceMonitor();
    ~InputDeviceMonitor();
    InputDeviceMonitor(const InputDeviceMonitor&) = delete;
    InputDeviceMonitor& operator=(const InputDeviceMonitor&) = delete;

    int descriptor() const { return m_descriptor; }
    void drain();

private:
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    int m_descriptor = -1;
};
