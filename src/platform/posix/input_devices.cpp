/*
 * Reaches the kernel's event devices in three ways: listing and opening the eventN nodes under a
 * directory, describing a node from its sysfs attributes when it cannot be opened, and finding the
 * by-id and by-path links that resolve to it. An opened device is an EvdevDevice that keeps its
 * descriptor and answers each axis read with one ioctl. Both open and describe fill the same
 * InputDeviceInfo and take the node number from the character device's major and minor, so a
 * device seen either way compares equal by node. InputDeviceMonitor only consumes udev's input
 * notifications so that its descriptor can wake a caller.
 */
#include "platform/posix/input_devices.h"

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Owns the descriptor handed over by open: it is closed once, in the destructor, which is why
// copying is deleted.
class EvdevDevice : public IInputDevice {
public:
    EvdevDevice(int fd, InputDeviceInfo info) : m_fd(fd), m_info(std::move(info)) {}
    ~EvdevDevice() override { ::close(m_fd); }
    EvdevDevice(const EvdevDevice&) = delete;
    EvdevDevice& operator=(const EvdevDevice&) = delete;

    const InputDeviceInfo& info() const override { return m_info; }

    // The value and range come from the kernel at each call; on failure the errno is left in error
    // and nothing is kept, so the next call asks again.
    std::optional<AxisState> axis(int code, int& error) override {
        input_absinfo abs{};
        if (ioctl(m_fd, EVIOCGABS(code), &abs) != 0) {
            error = errno;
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
    // Only "event" followed by digits up to the end counts: "event3" gives 3, while "event",
    // "event3a" and "eventual" give -1.
    if (std::strncmp(name, "event", 5) != 0 || name[5] < '0' || name[5] > '9') {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(name + 5, &end, 10);
    return *end == '\0' ? n : -1;
}

// BTN_JOYSTICK (trigger, thumb, ... dead) and BTN_GAMEPAD (south, east, ... thumbr) are the
// two blocks udev counts as a joystick's.
constexpr unsigned FirstJoystickButton = BTN_JOYSTICK;
// The end is exclusive: the scan stops before BTN_DIGI.
constexpr unsigned EndOfJoystickButtons = BTN_DIGI;

bool hasJoystickButtons(const libevdev* dev) {
    for (unsigned code = FirstJoystickButton; code < EndOfJoystickButtons; ++code) {
        if (libevdev_has_event_code(dev, EV_KEY, code) != 0) {
            return true;
        }
    }
    return false;
}

// The first line of a small sysfs attribute, without its line end; nullopt when unreadable.
std::optional<std::string> readAttribute(const std::string& path) {
    // Non-blocking so that reading an odd attribute cannot hang; a single read is taken, so at
    // most 4095 bytes are seen, and an empty file gives an empty string rather than nullopt.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    std::string text(buffer, static_cast<std::size_t>(n));
    // With no line end, find gives npos, min turns it into the size, and nothing is erased.
    text.erase(std::min(text.find('\n'), text.size()));
    return text;
}

// A capabilities bitmap as sysfs prints it: words of the kernel's long in hex, the most
// significant first, separated by spaces. Bit n of the map is bit n % width of the n / width-th
// word from the end.
std::vector<unsigned long> parseBitmap(const std::string& text) {
    std::vector<unsigned long> words;
    std::size_t i = 0;
    // Each space-separated token is one word; with 64-bit longs the text "1 0" gives the words 1
    // and 0, reversed to [0, 1], so bit 64 (word 1, bit 0) is set and bit 0 is not.
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        words.push_back(std::strtoul(text.substr(i, end - i).c_str(), nullptr, 16));
        i = end + 1;
    }
    std::reverse(words.begin(), words.end());
    return words;
}

bool bitSet(const std::vector<unsigned long>& words, unsigned bit) {
    constexpr unsigned Width = sizeof(unsigned long) * 8;
    // A bit past the last word reads as unset, so a short bitmap simply lacks the high codes.
    return bit / Width < words.size() && ((words[bit / Width] >> (bit % Width)) & 1UL) != 0;
}

// The path with its links followed, or the path itself when that fails.
std::string resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

} // namespace

EvdevInputDevices::EvdevInputDevices(std::string directory, std::string sysfs)
    : m_directory(std::move(directory)), m_sysfs(std::move(sysfs)) {}

std::vector<std::string> EvdevInputDevices::list() {
    std::vector<std::pair<long, std::string>> found;
    // A directory that cannot be opened gives an empty list; names other than eventN (by-id,
    // by-path, js0, mouse0) are left out.
    if (DIR* dir = opendir(m_directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const long n = eventNumber(entry->d_name);
            if (n >= 0) {
                found.emplace_back(n, m_directory + "/" + entry->d_name);
            }
        }
        closedir(dir);
    }
    // Sorting by the parsed number keeps the kernel's order: event2 comes before event10, which a
    // sort by name would put first.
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
    // The character-device check turns away a regular file or FIFO at that path, and libevdev
    // turns away a node it cannot read as an input device; both report ENODEV.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || libevdev_new_from_fd(fd, &dev) != 0) {
        ::close(fd);
        error = ENODEV;
        return nullptr;
    }
    InputDeviceInfo info;
    // st_rdev is the same number describe builds from sysfs's dev attribute, so either way of
    // learning a device gives one node.
    info.node = static_cast<uint64_t>(st.st_rdev);
    info.bus = static_cast<uint16_t>(libevdev_get_id_bustype(dev));
    // ABS_MAX is 63, so each axis code has its own bit in the 64-bit mask.
    for (unsigned code = 0; code <= ABS_MAX; ++code) {
        if (libevdev_has_event_code(dev, EV_ABS, code) != 0) {
            info.axes |= uint64_t{1} << code;
        }
    }
    info.joystickButtons = hasJoystickButtons(dev);
    if (const char* name = libevdev_get_name(dev)) {
        info.name = name;
    }
    // libevdev read the capabilities; the values come from EVIOCGABS on the descriptor.
    libevdev_free(dev);
    return std::make_unique<EvdevDevice>(fd, info);
}

std::optional<InputDeviceInfo> EvdevInputDevices::describe(const std::string& path) {
    // Links are followed first so that a by-id or by-path name leads to its eventN entry in sysfs;
    // a path whose last part is not eventN gives nullopt.
    const std::string real = resolved(path);
    const std::string node = real.substr(real.rfind('/') + 1);
    if (eventNumber(node.c_str()) < 0) {
        return std::nullopt;
    }
    const std::string sys = m_sysfs + "/" + node;
    const std::optional<std::string> dev = readAttribute(sys + "/dev");
    const std::optional<std::string> bus = readAttribute(sys + "/device/id/bustype");
    const std::optional<std::string> abs = readAttribute(sys + "/device/capabilities/abs");
    const std::optional<std::string> key = readAttribute(sys + "/device/capabilities/key");
    // All four attributes are needed; the name is optional and left empty when unreadable.
    if (!dev || !bus || !abs || !key) {
        return std::nullopt;
    }
    // "13:69": the node's major and minor number.
    char* end = nullptr;
    // Any text other than two decimal numbers around one colon gives nullopt.
    const unsigned long major = std::strtoul(dev->c_str(), &end, 10);
    if (*end != ':') {
        return std::nullopt;
    }
    const unsigned long minor = std::strtoul(end + 1, &end, 10);
    if (*end != '\0') {
        return std::nullopt;
    }
    InputDeviceInfo info;
    info.node =
        static_cast<uint64_t>(makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor)));
    // sysfs prints the bus type in hex, hence base 16.
    info.bus = static_cast<uint16_t>(std::strtoul(bus->c_str(), nullptr, 16));
    const std::vector<unsigned long> axes = parseBitmap(*abs);
    for (unsigned code = 0; code <= ABS_MAX; ++code) {
        if (bitSet(axes, code)) {
            info.axes |= uint64_t{1} << code;
        }
    }
    const std::vector<unsigned long> keys = parseBitmap(*key);
    // Becomes true at the first joystick or gamepad button in the same range hasJoystickButtons
    // checks on an opened device, and stays true.
    for (unsigned code = FirstJoystickButton; code < EndOfJoystickButtons; ++code) {
        info.joystickButtons = info.joystickButtons || bitSet(keys, code);
    }
    info.name = readAttribute(sys + "/device/name").value_or("");
    return info;
}

std::vector<std::string> EvdevInputDevices::stableNames(const std::string& path) {
    const std::string real = resolved(path);
    std::vector<std::string> names;
    // by-id links come before by-path ones, each group sorted by name; dot entries and the asked
    // path itself are skipped, and a link counts when it resolves to the same target as the path.
    for (const char* kind : {"/by-id", "/by-path"}) {
        const std::string directory = m_directory + kind;
        std::vector<std::string> found;
        if (DIR* dir = opendir(directory.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string link = directory + "/" + entry->d_name;
                if (entry->d_name[0] != '.' && link != path && resolved(link) == real) {
                    found.push_back(link);
                }
            }
            closedir(dir);
        }
        std::sort(found.begin(), found.end());
        names.insert(names.end(), found.begin(), found.end());
    }
    return names;
}

InputDeviceMonitor::InputDeviceMonitor() : m_udev(udev_new()) {
    if (m_udev != nullptr) {
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    }
    // Any failed step leaves the descriptor at -1, which drain reads as no monitor; whatever was
    // allocated is still released by the destructor.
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
    // Released in reverse order of creation, the monitor before the udev context it came from.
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
        // Nothing in a notification is looked at: each is received and released at once, only so
        // the descriptor stops being readable; null means nothing is queued, since the socket does
        // not block.
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr) {
            break;
        }
        udev_device_unref(device);
    }
}
