#pragma once

#include "core/acquisition/axis_reading.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the evdev joystick source needs to know of one input device when it is opened.
struct InputDeviceInfo {
    uint64_t node = 0; // the device number of its node: two paths to one device share it
    uint16_t bus = 0;  // BUS_GAMEPORT, BUS_USB, ... (linux/input.h)
    bool absX = false; // reports absolute X and Y axes
    bool absY = false;
    bool joystickButtons = false; // has joystick or gamepad buttons
};

// One opened input device.
class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    virtual const InputDeviceInfo& info() const = 0;
    // The axis's current value and declared range (ABS_X, ABS_Y); nullopt once the device cannot
    // be read any more (unplugged: the kernel answers ENODEV).
    virtual std::optional<AxisState> axis(int code) = 0;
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
};

// The kernel's event devices under /dev/input, read through libevdev. Each axis read is one
// EVIOCGABS, which gives the current value without reading or waiting for events.
class EvdevInputDevices : public IInputDevices {
public:
    explicit EvdevInputDevices(std::string directory = "/dev/input");
    std::vector<std::string> list() override;
    std::unique_ptr<IInputDevice> open(const std::string& path, int& error) override;

private:
    std::string m_directory;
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
