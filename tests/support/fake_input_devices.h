#pragma once

// The host's input devices as the evdev joystick source sees them, set by the test: device
// nodes come and go, axes hold a value and the range the driver declared, permissions refuse,
// reads fail now and then. Like the kernel, a device that is unplugged fails every read of a
// descriptor opened before (ENODEV), and sysfs describes a device that cannot be opened.

#include "platform/posix/input_devices.h"

#include <linux/input.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeInputDevices : public IInputDevices {
public:
    struct Device {
        InputDeviceInfo info;
        std::map<int, AxisState> axes;
        int openError = 0;     // the errno an open gives (EACCES), 0 to open
        int failEvery = 0;     // every n-th axis read fails with EIO; 0 for none
        bool described = true; // sysfs tells what it is
        bool plugged = true;
        int reads = 0;

        AxisState& axis(int code) { return axes.at(code); }
        AxisState& x() { return axes.at(ABS_X); }
        AxisState& y() { return axes.at(ABS_Y); }
    };

    // A game port in the analog driver's automatic mode with two axes answering: one device,
    // "Analog 2-axis 4-button joystick". The ranges as the driver guesses them from the first
    // readings bootX and bootY: b/8 .. 2b - b/8.
    static Device GamePort(uint64_t node, int32_t bootX, int32_t bootY) {
        Device d;
        d.info = {node, BUS_GAMEPORT, axisBits({ABS_X, ABS_Y}), true,
                  "Analog 2-axis 4-button joystick"};
        d.axes[ABS_X] = {bootX, bootX / 8, 2 * bootX - bootX / 8};
        d.axes[ABS_Y] = {bootY, bootY / 8, 2 * bootY - bootY / 8};
        return d;
    }
    // A game port with all four axes answering, as the analog driver loads it in its automatic
    // mode: one device with X, Y, rudder and throttle (pins 3, 6, 11 and 13). Each range comes
    // from the axis's first reading b: b/8 .. 2c - b/8, where c is b itself, except that for
    // rudder and throttle the driver centres the range on the mean m of X's and Y's first
    // readings when b lies more than m/8 away from it.
    static Device GamePort4(uint64_t node, std::array<int32_t, 4> boot) {
        Device d;
        static constexpr std::array<int, 4> Codes{ABS_X, ABS_Y, ABS_RUDDER, ABS_THROTTLE};
        d.info = {node, BUS_GAMEPORT, axisBits({ABS_X, ABS_Y, ABS_RUDDER, ABS_THROTTLE}), true,
                  "Analog 4-axis 4-button joystick"};
        const int32_t mean = (boot[0] + boot[1]) >> 1;
        for (std::size_t i = 0; i < Codes.size(); ++i) {
            const int32_t low = boot[i] >> 3;
            int32_t centre = boot[i];
            if (i >= 2 && std::abs(mean - boot[i]) > (mean >> 3)) {
                centre = mean;
            }
            d.axes[Codes[i]] = {boot[i], low, (centre << 1) - low};
        }
        return d;
    }
    // A USB game-port adapter: a fixed logical range on the given axes (X and Y by default).
    static Device Usb(uint64_t node, int32_t minimum, int32_t maximum,
                      std::initializer_list<int> codes = {ABS_X, ABS_Y}) {
        Device d;
        d.info = {node, BUS_USB, axisBits(codes), true, "USB Gameport Adapter"};
        for (const int code : codes) {
            // Hats are -1..1 whatever the adapter's axes are.
            d.axes[code] = code >= ABS_HAT0X && code <= ABS_HAT3Y
                               ? AxisState{0, -1, 1}
                               : AxisState{minimum, minimum, maximum};
        }
        return d;
    }
    static Device Keyboard(uint64_t node) {
        Device d;
        d.info = {node, BUS_USB, 0, false, "USB Keyboard"};
        return d;
    }
    // A touchpad: absolute X and Y, but no joystick buttons.
    static Device Touchpad(uint64_t node) {
        Device d;
        d.info = {node, BUS_I8042, axisBits({ABS_X, ABS_Y}), false, "Touchpad"};
        d.axes[ABS_X] = {0, 0, 4000};
        d.axes[ABS_Y] = {0, 0, 3000};
        return d;
    }

    static uint64_t axisBits(std::initializer_list<int> codes) {
        uint64_t bits = 0;
        for (const int code : codes) {
            bits |= uint64_t{1} << code;
        }
        return bits;
    }

    // Plugs a device in under the path; an alias is a second path (a by-id link) to it.
    Device& plug(const std::string& path, const Device& device) {
        auto shared = std::make_shared<Device>(device);
        m_nodes[path] = shared;
        m_order.push_back(path);
        return *shared;
    }
    void alias(const std::string& link, const std::string& path) { m_links[link] = path; }
    // Pulls the device out: its node goes, and descriptors open on it fail from now on.
    void unplug(const std::string& path) {
        if (auto it = m_nodes.find(path); it != m_nodes.end()) {
            it->second->plugged = false;
            m_nodes.erase(it);
        }
        std::erase(m_order, path);
    }
    Device& at(const std::string& path) { return *m_nodes.at(path); }

    std::vector<std::string> list() override {
        ++lists;
        return m_order;
    }

    std::unique_ptr<IInputDevice> open(const std::string& path, int& error) override {
        ++opens;
        const auto it = m_nodes.find(target(path));
        if (it == m_nodes.end()) {
            error = ENOENT;
            return nullptr;
        }
        if (it->second->openError != 0) {
            error = it->second->openError;
            return nullptr;
        }
        return std::make_unique<Opened>(it->second);
    }

    std::optional<InputDeviceInfo> describe(const std::string& path) override {
        const auto it = m_nodes.find(target(path));
        if (it == m_nodes.end() || !it->second->described) {
            return std::nullopt;
        }
        return it->second->info;
    }

    std::vector<std::string> stableNames(const std::string& path) override {
        std::vector<std::string> names;
        for (const auto& [link, to] : m_links) {
            if (to == path) {
                names.push_back(link);
            }
        }
        return names;
    }

    int lists = 0;
    int opens = 0;

private:
    std::string target(const std::string& path) const {
        const auto link = m_links.find(path);
        return link != m_links.end() ? link->second : path;
    }

    class Opened : public IInputDevice {
    public:
        explicit Opened(std::shared_ptr<Device> device)
            : m_device(std::move(device)), m_info(m_device->info) {}
        const InputDeviceInfo& info() const override { return m_info; }
        std::optional<AxisState> axis(int code, int& error) override {
            if (!m_device->plugged) {
                error = ENODEV;
                return std::nullopt;
            }
            ++m_device->reads;
            if (m_device->failEvery > 0 && m_device->reads % m_device->failEvery == 0) {
                error = EIO;
                return std::nullopt;
            }
            // Like EVIOCGABS, an axis the device lacks reads as zeros.
            const auto it = m_device->axes.find(code);
            return it != m_device->axes.end() ? it->second : AxisState{};
        }

    private:
        std::shared_ptr<Device> m_device;
        InputDeviceInfo m_info;
    };

    std::map<std::string, std::shared_ptr<Device>> m_nodes;
    std::map<std::string, std::string> m_links;
    std::vector<std::string> m_order; // in the kernel's numbering: tests plug in that order
};
