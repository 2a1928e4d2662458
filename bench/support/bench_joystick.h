#pragma once

// Two joysticks for the benchmarks that cost what the program's do: the evdev source itself,
// over devices whose every axis read is one ioctl, as EVIOCGABS is on a real event device. No
// input device can be made here, so the ioctl goes to /dev/null, which refuses it: the same
// system call, without the kernel copying the 24 bytes of the axis back. The axes then report
// a game port's count of 10000 on X and 12000 on Y (25 and about 21 degrees).

#include "platform/posix/evdev_joystick.h"
#include "platform/posix/input_devices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

class BenchInputDevices : public IInputDevices {
public:
    std::vector<std::string> list() override { return {"bench0", "bench1"}; }
    std::unique_ptr<IInputDevice> open(const std::string& path, int& /*error*/) override {
        return std::make_unique<Device>(path == "bench0" ? 1 : 2);
    }

private:
    class Device : public IInputDevice {
    public:
        explicit Device(uint64_t node)
            : m_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)), m_info{node, BUS_GAMEPORT, 0x3, true,
                                                                      "bench"} {}
        ~Device() override { ::close(m_fd); }
        Device(const Device&) = delete;
        Device& operator=(const Device&) = delete;
        const InputDeviceInfo& info() const override { return m_info; }
        std::optional<AxisState> axis(int code, int& /*error*/) override {
            input_absinfo abs{};
            static_cast<void>(ioctl(m_fd, EVIOCGABS(code), &abs));
            return AxisState{code == ABS_X ? 10000 : 12000, 1125, 16875};
        }

    private:
        int m_fd;
        InputDeviceInfo m_info;
    };
};

// The evdev source over those devices.
struct BenchJoystick {
    BenchInputDevices devices;
    EvdevJoystick joystick{devices, {}, {}};
};
