#pragma once

// The host's input devices as the evdev joystick source sees them, set by the test: device
// nodes come and go, axes hold a value and the range the driver declared, permissions refuse.
// Like the kernel, a device that is unplugged fails every read of a descriptor opened before.

#include "platform/posix/input_devices.h"

#include <linux/input.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeInputDevices : public IInputDevices {
public:
    struct Device {
        InputDeviceInfo info;
        AxisState x, y;
        int openError = 0; // the errno an open gives (EACCES), 0 to open
        bool plugged = true;
    };

    // A joystick on the game port, as the analog driver loads it: the axes' ranges guessed from
    // the first readings bootX and bootY (x/8 .. 2x - x/8).
    static Device GamePort(uint64_t node, int32_t bootX, int32_t bootY) {
        Device d;
        d.info = {node, BUS_GAMEPORT, true, true, true};
        d.x = {bootX, bootX / 8, 2 * bootX - bootX / 8};
        d.y = {bootY, bootY / 8, 2 * bootY - bootY / 8};
        return d;
    }
    // A USB game-port adapter: a fixed logical range.
    static Device Usb(uint64_t node, int32_t minimum, int32_t maximum) {
        Device d;
        d.info = {node, BUS_USB, true, true, true};
        d.x = {minimum, minimum, maximum};
        d.y = {minimum, minimum, maximum};
        return d;
    }
    static Device Keyboard(uint64_t node) {
        Device d;
        d.info = {node, BUS_USB, false, false, false};
        return d;
    }
    // A touchpad: absolute X and Y, but no joystick buttons.
    static Device Touchpad(uint64_t node) {
        Device d;
        d.info = {node, BUS_I8042, true, true, false};
        d.x = {0, 0, 4000};
        d.y = {0, 0, 3000};
        return d;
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
        const auto link = m_links.find(path);
        const auto it = m_nodes.find(link != m_links.end() ? link->second : path);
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

    int lists = 0;
    int opens = 0;

private:
    class Opened : public IInputDevice {
    public:
        explicit Opened(std::shared_ptr<Device> device)
            : m_device(std::move(device)), m_info(m_device->info) {}
        const InputDeviceInfo& info() const override { return m_info; }
        std::optional<AxisState> axis(int code) override {
            if (!m_device->plugged) {
                return std::nullopt; // ENODEV
            }
            return code == ABS_X ? m_device->x : m_device->y;
        }

    private:
        std::shared_ptr<Device> m_device;
        InputDeviceInfo m_info;
    };

    std::map<std::string, std::shared_ptr<Device>> m_nodes;
    std::map<std::string, std::string> m_links;
    std::vector<std::string> m_order; // in the kernel's numbering: tests plug in that order
};
