#include "platform/posix/input_devices.h"

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

class EvdevDevice : public IInputDevice {
public:
    EvdevDevice(int fd, const InputDeviceInfo& info) : m_fd(fd), m_info(info) {}
    ~EvdevDevice() override { ::close(m_fd); }
    EvdevDevice(const EvdevDevice&) = delete;
    EvdevDevice& operator=(const EvdevDevice&) = delete;

    const InputDeviceInfo& info() const override { return m_info; }

    std::optional<AxisState> axis(int code) override {
        input_absinfo abs{};
        if (ioctl(m_fd, EVIOCGABS(code), &abs) != 0) {
            return std::nullopt;
        }
        return AxisState{abs.value, abs.minimum, abs.maximum};
    }

private:
    int m_fd;
    InputDeviceInfo m_info;
};

// The N of "eventN", or -1 for any other name.
long eventNumber(const char* name) {
    if (std::strncmp(name, "event", 5) != 0 || name[5] < '0' || name[5] > '9') {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(name + 5, &end, 10);
    return *end == '\0' ? n : -1;
}

bool hasJoystickButtons(const libevdev* dev) {
    // BTN_JOYSTICK (trigger, thumb, ... dead) and BTN_GAMEPAD (south, east, ... thumbr) are the
    // two blocks udev counts as a joystick's.
    for (unsigned code = BTN_JOYSTICK; code < BTN_DIGI; ++code) {
        if (libevdev_has_event_code(dev, EV_KEY, code) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

EvdevInputDevices::EvdevInputDevices(std::string directory) : m_directory(std::move(directory)) {}

std::vector<std::string> EvdevInputDevices::list() {
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = opendir(m_directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const long n = eventNumber(entry->d_name);
            if (n >= 0) {
                found.emplace_back(n, m_directory + "/" + entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& [n, path] : found) {
        paths.push_back(std::move(path));
    }
    return paths;
}

std::unique_ptr<IInputDevice> EvdevInputDevices::open(const std::string& path, int& error) {
    // Non-blocking, so that nothing under that name (a FIFO put there) can hold the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    libevdev* dev = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || libevdev_new_from_fd(fd, &dev) != 0) {
        ::close(fd);
        error = ENODEV;
        return nullptr;
    }
    InputDeviceInfo info;
    info.node = static_cast<uint64_t>(st.st_rdev);
    info.bus = static_cast<uint16_t>(libevdev_get_id_bustype(dev));
    info.absX = libevdev_has_event_code(dev, EV_ABS, ABS_X) != 0;
    info.absY = libevdev_has_event_code(dev, EV_ABS, ABS_Y) != 0;
    info.joystickButtons = hasJoystickButtons(dev);
    // libevdev read the capabilities; the values come from EVIOCGABS on the descriptor.
    libevdev_free(dev);
    return std::make_unique<EvdevDevice>(fd, info);
}

InputDeviceMonitor::InputDeviceMonitor() : m_udev(udev_new()) {
    if (m_udev != nullptr) {
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    }
    if (m_monitor != nullptr &&
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_descriptor = udev_monitor_get_fd(m_monitor);
        // udev's socket is non-blocking already; made sure of, since drain() relies on it.
        const int flags = fcntl(m_descriptor, F_GETFL);
        if (flags < 0 || fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
            m_descriptor = -1;
        }
    }
}

InputDeviceMonitor::~InputDeviceMonitor() {
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
    }
}

void InputDeviceMonitor::drain() {
    if (m_descriptor < 0) {
        return;
    }
    // A bounded drain: a storm of notifications is taken in slices, the rest at the next turn.
    for (int i = 0; i < 256; ++i) {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr) {
            break;
        }
        udev_device_unref(device);
    }
}
