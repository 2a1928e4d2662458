// The joysticks from the kernel's event devices, over a fake device layer: which devices are
// joysticks and which id each gets, what they read, and what happens when they come and go,
// down to the temperatures the sampling cycle makes of them.

#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/program_state.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "platform/posix/evdev_joystick.h"
#include "support/fake_input_devices.h"
#include "support/fakes.h"
#include "support/peer_bytes.h"
#include "support/test_area.h"
#include "thermistor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Positions in failure messages as (x, y).
void PrintTo(const JoyPosition& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

using Device = FakeInputDevices::Device;

class EvdevJoystickTest : public ::testing::Test {
protected:
    FakeInputDevices devices;
    std::vector<std::string> notes;
    std::array<std::string, 2> named;

    EvdevJoystick make() {
        return EvdevJoystick(devices, named, [this](const std::string& t) { notes.push_back(t); });
    }
};

std::optional<JoyPosition> At(uint32_t x, uint32_t y) {
    return JoyPosition{x, y};
}

TEST_F(EvdevJoystickTest, OnlyJoysticksInTheKernelsOrderMapped) {
    devices.plug("/dev/input/event0", Device(FakeInputDevices::Keyboard(1)));
    devices.plug("/dev/input/event1", Device(FakeInputDevices::Touchpad(2)));
    Device& port = devices.plug("/dev/input/event4", FakeInputDevices::GamePort(5, 9000, 2000));
    Device& usb = devices.plug("/dev/input/event7", FakeInputDevices::Usb(8, 0, 1023));
    port.x.value = 12345;
    port.y.value = 777;
    usb.x.value = 1023;
    usb.y.value = 511;
    EvdevJoystick joy = make();
    EXPECT_EQ(joy.read(0), At(12345, 777)) << "the game port's own counts";
    EXPECT_EQ(joy.read(1), At(65535, 32735)) << "the adapter's logical range mapped";
    // Opened once, then read without looking for devices again.
    const int opens = devices.opens;
    for (int i = 0; i < 10; ++i) {
        joy.read(0);
        joy.read(1);
    }
    EXPECT_EQ(devices.opens, opens);
    EXPECT_TRUE(notes.empty());
}

TEST_F(EvdevJoystickTest, TheSecondIdNeedsASecondJoystick) {
    devices.plug("/dev/input/event3", FakeInputDevices::Usb(4, 0, 255));
    EvdevJoystick joy = make();
    EXPECT_EQ(joy.read(1), std::nullopt) << "one joystick is the first, whichever id asks first";
    EXPECT_EQ(joy.read(0), At(0, 0));
}

TEST_F(EvdevJoystickTest, UnpluggedIdsKeepTheirPlaces) {
    devices.plug("/dev/input/event5", FakeInputDevices::Usb(6, 0, 255)).x.value = 255;
    devices.plug("/dev/input/event6", FakeInputDevices::Usb(7, 0, 255)).x.value = 0;
    EvdevJoystick joy = make();
    ASSERT_EQ(joy.read(0), At(65535, 0));
    ASSERT_EQ(joy.read(1), At(0, 0));

    devices.unplug("/dev/input/event5");
    EXPECT_EQ(joy.read(0), std::nullopt);
    EXPECT_EQ(joy.read(0), std::nullopt) << "the first joystick does not take the second's";
    EXPECT_EQ(joy.read(1), At(0, 0));

    // Plugged in again, the kernel gives it a new number after the second's.
    devices.plug("/dev/input/event9", FakeInputDevices::Usb(10, 0, 255)).x.value = 128;
    EXPECT_EQ(joy.read(0), At(32896, 0));
    EXPECT_EQ(joy.read(1), At(0, 0));
}

TEST_F(EvdevJoystickTest, NamedDevices) {
    devices.plug("/dev/input/event2", FakeInputDevices::Usb(3, 0, 255)).x.value = 255;
    devices.plug("/dev/input/event3", FakeInputDevices::Usb(4, 0, 255)).x.value = 0;
    devices.alias("/dev/input/by-id/usb-pad-event-joystick", "/dev/input/event2");
    named = {"", "/dev/input/by-id/usb-pad-event-joystick"};
    EvdevJoystick joy = make();
    // The first joystick found is the one the second id is named for: the first id takes the
    // other one, even before the second id has opened its own.
    EXPECT_EQ(joy.read(0), At(0, 0));
    EXPECT_EQ(joy.read(1), At(65535, 0));

    devices.unplug("/dev/input/event2");
    EXPECT_EQ(joy.read(1), std::nullopt);
    EXPECT_TRUE(notes.empty()) << "a named device unplugged is said nothing about: " << notes[0];
    devices.plug("/dev/input/event8", FakeInputDevices::Usb(9, 0, 255)).x.value = 128;
    devices.alias("/dev/input/by-id/usb-pad-event-joystick", "/dev/input/event8");
    EXPECT_EQ(joy.read(1), At(32896, 0));
    EXPECT_EQ(joy.read(0), At(0, 0));
}

TEST_F(EvdevJoystickTest, WhatStopsAReadIsSaidOnce) {
    Device& locked = devices.plug("/dev/input/event4", FakeInputDevices::Usb(5, 0, 255));
    locked.openError = EACCES;
    devices.plug("/dev/input/event5", FakeInputDevices::Keyboard(6)).openError = EACCES;
    devices.plug("/dev/input/event6", FakeInputDevices::Keyboard(7));
    named = {"/dev/input/event4", "/dev/input/event6"};
    EvdevJoystick joy = make();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(joy.read(0), std::nullopt);
        EXPECT_EQ(joy.read(1), std::nullopt);
    }
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("/dev/input/event4"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("Permission denied"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("/dev/input/event6 is no joystick"), std::string::npos) << notes[1];

    // Once the user may read it, it reads.
    locked.openError = 0;
    locked.x.value = 255;
    EXPECT_EQ(joy.read(0), At(65535, 0));
}

TEST_F(EvdevJoystickTest, NoJoystickIsSaidOnceWithWhereItLooked) {
    devices.plug("/dev/input/event0", FakeInputDevices::Keyboard(1));
    devices.plug("/dev/input/event1", FakeInputDevices::Keyboard(2)).openError = EACCES;
    EvdevJoystick joy = make();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(joy.read(0), std::nullopt);
        EXPECT_EQ(joy.read(1), std::nullopt);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("no joystick found among the 2 event devices in /dev/input"),
              std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find("1 of them not readable"), std::string::npos) << notes[0];
}

// The whole chain, device count to temperature, through the sampling cycle.
class EvdevChainTest : public EvdevJoystickTest {
protected:
    void SetUp() override { Reset(); }

    // A fresh program state with the 10 kOhm thermistor on every channel.
    static void Reset() {
        ResetProgramState();
        InitChannels();
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].A = TenKiloOhmA;
            Channels[n].B = TenKiloOhmB;
            Channels[n].C = TenKiloOhmC;
        }
    }

    // Runs sample ticks as the timers would deliver them: only while a timer is on.
    void tick(int n) {
        for (int i = 0; i < n; ++i) {
            if (val1.on) {
                cycle->tmrReadVal1Timer();
            }
            if (val2.on) {
                cycle->tmrReadVal2Timer();
            }
        }
    }

    void start(SamplingCycle::Hooks hooks = {}) {
        joy.emplace(make());
        cycle.emplace(*joy, val1, val2, labels, std::move(hooks));
    }

    FakeTimer val1{10, false}, val2{10, false};
    RecordingLabels labels;
    std::optional<EvdevJoystick> joy;
    std::optional<SamplingCycle> cycle;
};

// A reboot at another room temperature loads the analog driver with another guessed range: the
// same thermistor at the same temperature must still show the same temperature.
TEST_F(EvdevChainTest, TemperatureDoesNotDependOnTheBootTimeRange) {
    const auto count = static_cast<int32_t>(
        std::lround(RawForTemperature(0.0, TenKiloOhmA, TenKiloOhmB, TenKiloOhmC)));
    double temps[2] = {};
    double published[2] = {};
    // Booted warm (the thermistor read 2,000) and booted cold (9,000); measured in iced water,
    // a count of about 2.9 times the warm boot's reading, beyond the range guessed then.
    const int32_t boots[2] = {2000, 9000};
    for (int b = 0; b < 2; ++b) {
        devices = FakeInputDevices();
        Reset();
        Channels[1].Active = true;
        Channels[1].MBM = 1;
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        const Publisher publisher(companion.name(), mbm.name());
        Device& port =
            devices.plug("/dev/input/event3", FakeInputDevices::GamePort(4, boots[b], boots[b]));
        port.x.value = count;
        port.y.value = count;
        start(SamplingCycle::Hooks{[&] { publisher.PublishReadings(); }, {}});
        cycle->tmrReadTempTimer();
        tick(SamplesPerReading);
        ASSERT_FALSE(val1.on) << "the burst is complete";
        temps[b] = Channels[1].Temp;
        published[b] = companion.doubleAt(Slot(1));
        EXPECT_EQ(Channels[1].Raw, count);
        cycle.reset();
    }
    EXPECT_EQ(temps[0], temps[1]);
    EXPECT_NEAR(temps[0], 0.0, 0.01);
    EXPECT_EQ(published[0], published[1]);
    EXPECT_NEAR(published[0], 0.0, 0.01) << "the temperature the companion program reads";
}

// A joystick pulled out mid-burst: its timer rests instead of waking every 10 ms, and when it is
// back (under a new number) the burst goes on where it stood and averages only real samples.
TEST_F(EvdevChainTest, DeviceGoneMidBurstRestsAndResumes) {
    Device& port = devices.plug("/dev/input/event3", FakeInputDevices::GamePort(4, 9000, 9000));
    port.x.value = 10000;
    port.y.value = 12000;
    start();
    cycle->tmrReadTempTimer();
    tick(20);
    ASSERT_EQ(SampleCount1, 20);

    devices.unplug("/dev/input/event3");
    tick(1);
    EXPECT_FALSE(val1.on) << "no timer wakes for an absent joystick";
    EXPECT_TRUE(cycle->Resting(1));
    EXPECT_EQ(SampleCount1, 20);
    const int lists = devices.lists;
    tick(100);
    EXPECT_EQ(devices.lists, lists) << "a resting joystick is not looked for";

    Device& back = devices.plug("/dev/input/event11", FakeInputDevices::GamePort(12, 2000, 2000));
    back.x.value = 10000;
    back.y.value = 12000;
    joy->devicesChanged();
    EXPECT_TRUE(val1.on);
    EXPECT_FALSE(cycle->Resting(1));
    tick(29);
    EXPECT_EQ(SampleCount1, 49);
    tick(1);
    EXPECT_FALSE(val1.on);
    EXPECT_EQ(Channels[1].Raw, 10000);
    EXPECT_EQ(Channels[2].Raw, 12000);
}

// Joysticks unplugged and plugged in again many times in the middle of bursts, with and without
// word from the host: the cycle keeps going, failed reads add nothing, and readings resume with
// the devices that are present.
TEST_F(EvdevChainTest, BurstsSurviveUnplugAndReplug) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int next = 0; // the kernel's next event number
    std::vector<std::string> plugged;
    auto plug = [&](int32_t x, int32_t y) {
        const std::string path = "/dev/input/event" + std::to_string(next++);
        Device& d =
            devices.plug(path, FakeInputDevices::GamePort(static_cast<uint64_t>(next), 9000, 9000));
        d.x.value = x;
        d.y.value = y;
        plugged.push_back(path);
    };
    start();
    for (int step = 0; step < 3000; ++step) {
        switch (rng() % 7) {
        case 0:
            if (plugged.size() < 3) {
                plug(static_cast<int32_t>(rng() % 70000), static_cast<int32_t>(rng() % 70000));
            }
            break;
        case 1:
            if (!plugged.empty()) {
                const std::size_t i = rng() % plugged.size();
                devices.unplug(plugged[i]);
                plugged.erase(plugged.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case 2:
            joy->devicesChanged();
            break;
        default:
            break;
        }
        tick(1);
        if (step % 97 == 0) {
            cycle->tmrReadTempTimer();
        }
        ASSERT_LT(SampleCount1, SamplesPerReading);
        ASSERT_LT(SampleCount2, SamplesPerReading);
    }
    for (const std::string& path : plugged) {
        devices.unplug(path);
    }
    plugged.clear();
    // Two fresh joysticks: the next full bursts read exactly their counts.
    plug(1000, 2000);
    plug(3000, 4000);
    joy->devicesChanged();
    // The first rounds may mix in samples taken before, or end early where a joystick's held
    // device turns out gone and it rests until the next readout.
    for (int round = 0; round < 3; ++round) {
        cycle->tmrReadTempTimer();
        for (int i = 0; i < 200 && (val1.on || val2.on); ++i) {
            tick(1);
        }
    }
    EXPECT_EQ(Channels[1].Raw, 1000);
    EXPECT_EQ(Channels[2].Raw, 2000);
    EXPECT_EQ(Channels[3].Raw, 3000);
    EXPECT_EQ(Channels[4].Raw, 4000);
}

// Without word from the host, an absent joystick is looked for again at each readout tick only.
TEST_F(EvdevChainTest, AbsentJoystickLooksAgainAtTheReadout) {
    start();
    cycle->tmrReadTempTimer();
    tick(1);
    EXPECT_FALSE(val1.on);
    EXPECT_FALSE(val2.on);
    Device& usb = devices.plug("/dev/input/event2", FakeInputDevices::Usb(3, 0, 1023));
    usb.x.value = 1023;
    cycle->tmrReadTempTimer();
    EXPECT_TRUE(val1.on);
    tick(SamplesPerReading);
    EXPECT_FALSE(val1.on);
    EXPECT_EQ(Channels[1].Raw, 65535);
    EXPECT_FALSE(val2.on) << "the second joystick is still absent, and rests";
    EXPECT_TRUE(cycle->Resting(2));
}

// A source that cannot tell when devices arrive keeps the old way: an absent joystick is asked
// at every tick, and its timer runs.
TEST(SamplingCycleArrivals, SourceWithoutArrivalsKeepsAsking) {
    ResetProgramState();
    InitChannels();
    FakeJoystick absent;
    FakeTimer val1, val2;
    RecordingLabels labels;
    SamplingCycle cycle(absent, val1, val2, labels, {});
    for (int i = 0; i < 10; ++i) {
        cycle.tmrReadVal1Timer();
    }
    EXPECT_TRUE(val1.on);
    EXPECT_FALSE(cycle.Resting(1));
    EXPECT_EQ(absent.reads, 10);
}

// The real device layer on a directory of our own: the kernel's numbering, and nothing that is
// no character device is taken for one, a FIFO included (it would block a plain open).
TEST(EvdevInputDevicesLayer, ListsEventNodesInNumberOrderAndOpensOnlyDevices) {
    char dir[] = "/tmp/quelmor-input-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    for (const char* name : {"event10", "event9", "event2", "mouse0", "js0", "eventx"}) {
        const int fd = ::open((base + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(mkfifo((base + "/event3").c_str(), 0600), 0);
    EvdevInputDevices devices(base);
    EXPECT_EQ(devices.list(), (std::vector<std::string>{base + "/event2", base + "/event3",
                                                        base + "/event9", base + "/event10"}));
    int error = 0;
    EXPECT_EQ(devices.open(base + "/event3", error), nullptr);
    EXPECT_EQ(error, ENODEV);
    error = 0;
    EXPECT_EQ(devices.open(base + "/event9", error), nullptr);
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(devices.open(base + "/event4", error), nullptr);
    EXPECT_EQ(error, ENOENT);
    for (const char* name : {"event10", "event9", "event2", "mouse0", "js0", "eventx", "event3"}) {
        unlink((base + "/" + name).c_str());
    }
    rmdir(dir);
}

// A real event device made through uinput: the kernel's own EVIOCGABS path, end to end. Needs
// write access to /dev/uinput, which containers and build machines seldom give.
class UinputJoystick {
public:
    UinputJoystick(uint16_t bus, int32_t minimum, int32_t maximum) {
        m_fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            return;
        }
        ioctl(m_fd, UI_SET_EVBIT, EV_KEY);
        ioctl(m_fd, UI_SET_KEYBIT, BTN_TRIGGER);
        ioctl(m_fd, UI_SET_EVBIT, EV_ABS);
        for (const int code : {ABS_X, ABS_Y}) {
            uinput_abs_setup abs{};
            abs.code = static_cast<uint16_t>(code);
            abs.absinfo.minimum = minimum;
            abs.absinfo.maximum = maximum;
            ioctl(m_fd, UI_ABS_SETUP, &abs);
        }
        uinput_setup setup{};
        setup.id.bustype = bus;
        std::strcpy(setup.name, "quelmor test joystick");
        char name[64] = {};
        if (ioctl(m_fd, UI_DEV_SETUP, &setup) != 0 || ioctl(m_fd, UI_DEV_CREATE) != 0 ||
            ioctl(m_fd, UI_GET_SYSNAME(sizeof name), name) < 0) {
            return;
        }
        // The event node under the input device's own directory: /sys/class/input/inputN/eventM.
        const std::string sys = std::string("/sys/class/input/") + name;
        for (int i = 0; i < 100 && m_path.empty(); ++i) {
            if (DIR* dir = opendir(sys.c_str())) {
                while (const dirent* e = readdir(dir)) {
                    if (std::strncmp(e->d_name, "event", 5) == 0) {
                        m_path = std::string("/dev/input/") + e->d_name;
                    }
                }
                closedir(dir);
            }
            if (m_path.empty() || access(m_path.c_str(), R_OK) != 0) {
                m_path.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ~UinputJoystick() {
        if (m_fd >= 0) {
            ioctl(m_fd, UI_DEV_DESTROY);
            ::close(m_fd);
        }
    }
    UinputJoystick(const UinputJoystick&) = delete;
    UinputJoystick& operator=(const UinputJoystick&) = delete;

    const std::string& path() const { return m_path; }
    void move(int32_t x, int32_t y) {
        const input_event events[] = {
            {{}, EV_ABS, ABS_X, x}, {{}, EV_ABS, ABS_Y, y}, {{}, EV_SYN, SYN_REPORT, 0}};
        ASSERT_EQ(write(m_fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
    }

private:
    int m_fd = -1;
    std::string m_path;
};

TEST(EvdevUinput, RealDevicesReadThroughTheKernel) {
    if (access("/dev/uinput", W_OK) != 0) {
        GTEST_SKIP() << "no usable /dev/uinput on this machine (" << std::strerror(errno)
                     << "): the end-to-end test with a real event device does not run here";
    }
    struct Case {
        uint16_t bus;
        int32_t minimum, maximum, x, y;
        JoyPosition expected;
    };
    // An adapter's logical range mapped; a game port's count taken as it is, beyond the range.
    for (const Case& c : {Case{BUS_USB, 0, 1023, 1023, 511, {65535, 32735}},
                          Case{BUS_GAMEPORT, 250, 3750, 9000, 120, {9000, 120}}}) {
        UinputJoystick device(c.bus, c.minimum, c.maximum);
        ASSERT_FALSE(device.path().empty()) << "the uinput device got no readable event node";
        device.move(c.x, c.y);
        EvdevInputDevices devices;
        EvdevJoystick joy(devices, {device.path(), ""}, {});
        const std::optional<JoyPosition> read = joy.read(0);
        ASSERT_TRUE(read.has_value()) << device.path();
        EXPECT_EQ(read->x, c.expected.x);
        EXPECT_EQ(read->y, c.expected.y);
    }
}

} // namespace
