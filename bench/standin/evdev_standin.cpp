// Two game-port joysticks for measuring the real program where none can be plugged in (no
// /dev/uinput on a build machine or in a container): loaded with LD_PRELOAD, it answers for the
// paths /quelmor-standin/event0 and /quelmor-standin/event1 as the kernel's analog driver answers
// for a two-axis, four-button joystick on the game-port bus, and passes every other call on.
//
//   LD_PRELOAD=build/bench/libquelmor_evdev_standin.so quelmor
//       --joystick1 /quelmor-standin/event0 --joystick2 /quelmor-standin/event1   (one line)
//
// Such a path opens /dev/null (a character device, as an event node is) and its descriptor is
// remembered; the evdev ioctls on it are answered here. An axis read still makes its system call
// (the same ioctl on /dev/null, which refuses it), so a sample costs the program what a real
// device's would, less the kernel's copy of 24 bytes. The positions wander by a few counts around
// 10000 (X) and 12000 (Y), as a real port's do, so that every burst's average is a little new.
// For measuring only; never installed.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr char Prefix[] = "/quelmor-standin/event";
constexpr int Devices = 2;
std::atomic<int> g_fd[Devices] = {-1, -1};
std::atomic<unsigned> g_reads{0};

int standinIndex(const char* path) {
    if (path == nullptr || std::strncmp(path, Prefix, sizeof Prefix - 1) != 0) {
        return -1;
    }
    const char* n = path + sizeof Prefix - 1;
    return n[0] >= '0' && n[0] < '0' + Devices && n[1] == '\0' ? n[0] - '0' : -1;
}

int deviceOf(int fd) {
    for (int i = 0; i < Devices; ++i) {
        if (fd >= 0 && g_fd[i].load() == fd) {
            return i;
        }
    }
    return -1;
}

int openPath(const char* path, int flags, mode_t mode) {
    const int device = standinIndex(path);
    if (device < 0) {
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    if (fd >= 0) {
        g_fd[device].store(fd);
    }
    return fd;
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void setBit(void* bits, unsigned size, unsigned bit) {
    if (bit / 8 < size) {
        static_cast<unsigned char*>(bits)[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    }
}

int copyText(void* to, unsigned size, const char* text) {
    const unsigned length = static_cast<unsigned>(std::strlen(text)) + 1;
    const unsigned n = length < size ? length : size;
    std::memcpy(to, text, n);
    return static_cast<int>(n);
}

// The analog driver's answers for a two-axis, four-button joystick.
int answer(int fd, unsigned long request, void* arg) {
    if (_IOC_TYPE(request) != 'E' || arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const unsigned nr = _IOC_NR(request);
    const unsigned size = _IOC_SIZE(request);
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT && size >= sizeof(input_absinfo)) {
        const unsigned code = nr - 0x40;
        if (code != ABS_X && code != ABS_Y) {
            errno = EINVAL;
            return -1;
        }
        // The system call a real axis read makes.
        input_absinfo ignored{};
        static_cast<void>(syscall(SYS_ioctl, fd, request, &ignored));
        const unsigned n = g_reads.fetch_add(1, std::memory_order_relaxed);
        input_absinfo abs{};
        abs.value = (code == ABS_X ? 10000 : 12000) + static_cast<int>((n / 2) % 7) - 3;
        abs.minimum = 1125;
        abs.maximum = 16875;
        abs.fuzz = 4;
        abs.flat = 8;
        std::memcpy(arg, &abs, sizeof abs);
        return 0;
    }
    if (nr >= 0x20 && nr < 0x20 + EV_CNT) { // EVIOCGBIT(type)
        std::memset(arg, 0, size);
        switch (nr - 0x20) {
        case 0:
            for (const unsigned type : {EV_SYN, EV_KEY, EV_ABS}) {
                setBit(arg, size, type);
            }
            break;
        case EV_KEY:
            for (const unsigned key : {BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP}) {
                setBit(arg, size, key);
            }
            break;
        case EV_ABS:
            setBit(arg, size, ABS_X);
            setBit(arg, size, ABS_Y);
            break;
        default:
            break;
        }
        return static_cast<int>(size);
    }
    switch (nr) {
    case 0x01: { // EVIOCGVERSION
        const int version = EV_VERSION;
        std::memcpy(arg, &version, sizeof version);
        return 0;
    }
    case 0x02: { // EVIOCGID
        input_id id{};
        id.bustype = BUS_GAMEPORT;
        id.version = 0x0100;
        std::memcpy(arg, &id, sizeof id);
        return 0;
    }
    case 0x06: // EVIOCGNAME
        return copyText(arg, size, "Analog 2-axis 4-button joystick");
    case 0x07: // EVIOCGPHYS
        return copyText(arg, size, "gameport0/input0");
    case 0x09: // EVIOCGPROP
    case 0x18: // EVIOCGKEY
    case 0x19: // EVIOCGLED
    case 0x1a: // EVIOCGSND
    case 0x1b: // EVIOCGSW
        std::memset(arg, 0, size);
        return static_cast<int>(size);
    default:
        errno = nr == 0x08 ? ENOENT : EINVAL; // no unique id; nothing else here
        return -1;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath(path, flags, mode);
}

__attribute__((visibility("default"))) int close(int fd) {
    const int device = deviceOf(fd);
    if (device >= 0) {
        g_fd[device].store(-1);
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (deviceOf(fd) >= 0) {
        return answer(fd, request, arg);
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}
}
