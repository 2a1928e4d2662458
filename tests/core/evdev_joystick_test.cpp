// The joysticks from the kernel's event devices, over a fake device layer: which devices are
// joysticks and which id each gets, what they read, and what happens when they come and go,
// down to the temperatures the sampling cycle makes of them.

#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "core/program_state.h"
#include "core/publication/peer_layout.h"
#include "core/publication/publisher.h"
#include "platform/posix/evdev_joystick.h"
#include "platform/posix/joystick_listing.h"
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
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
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
    std::array<JoystickChoice, 2> chosen;

    EvdevJoystick make() {
        return EvdevJoystick(devices, chosen, [this](const std::string& t) { notes.push_back(t); });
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
    port.x().value = 12345;
    port.y().value = 777;
    usb.x().value = 1023;
    usb.y().value = 511;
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
    // What serves which channels, said once.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "joystick 1: /dev/input/event4 \"Analog 2-axis 4-button joystick\" (game "
                         "port): channels 1-2 (X, Y)",
                         "joystick 2: /dev/input/event7 \"USB Gameport Adapter\" (USB): channels "
                         "3-4 (X, Y)"}));
}

TEST_F(EvdevJoystickTest, TheSecondIdNeedsASecondJoystick) {
    devices.plug("/dev/input/event3", FakeInputDevices::Usb(4, 0, 255));
    EvdevJoystick joy = make();
    EXPECT_EQ(joy.read(1), std::nullopt) << "one joystick is the first, whichever id asks first";
    EXPECT_EQ(joy.read(0), At(0, 0));
}

TEST_F(EvdevJoystickTest, UnpluggedIdsKeepTheirPlaces) {
    devices.plug("/dev/input/event5", FakeInputDevices::Usb(6, 0, 255)).x().value = 255;
    devices.plug("/dev/input/event6", FakeInputDevices::Usb(7, 0, 255)).x().value = 0;
    EvdevJoystick joy = make();
    ASSERT_EQ(joy.read(0), At(65535, 0));
    ASSERT_EQ(joy.read(1), At(0, 0));

    devices.unplug("/dev/input/event5");
    EXPECT_EQ(joy.read(0), std::nullopt);
    EXPECT_EQ(joy.read(0), std::nullopt) << "the first joystick does not take the second's";
    EXPECT_EQ(joy.read(1), At(0, 0));

    // Plugged in again, the kernel gives it a new number after the second's.
    devices.plug("/dev/input/event9", FakeInputDevices::Usb(10, 0, 255)).x().value = 128;
    EXPECT_EQ(joy.read(0), At(32896, 0));
    EXPECT_EQ(joy.read(1), At(0, 0));
}

TEST_F(EvdevJoystickTest, NamedDevices) {
    devices.plug("/dev/input/event2", FakeInputDevices::Usb(3, 0, 255)).x().value = 255;
    devices.plug("/dev/input/event3", FakeInputDevices::Usb(4, 0, 255)).x().value = 0;
    devices.alias("/dev/input/by-id/usb-pad-event-joystick", "/dev/input/event2");
    chosen[1].device = "/dev/input/by-id/usb-pad-event-joystick";
    EvdevJoystick joy = make();
    // The first joystick found is the one the second id is named for: the first id takes the
    // other one, even before the second id has opened its own.
    EXPECT_EQ(joy.read(0), At(0, 0));
    EXPECT_EQ(joy.read(1), At(65535, 0));

    notes.clear();
    devices.unplug("/dev/input/event2");
    EXPECT_EQ(joy.read(1), std::nullopt);
    EXPECT_EQ(joy.read(1), std::nullopt);
    EXPECT_EQ(notes, std::vector<std::string>{"joystick 2: /dev/input/by-id/usb-pad-event-joystick "
                                              "is not there: channels 3-4 give no readings until "
                                              "it is"});
    devices.plug("/dev/input/event8", FakeInputDevices::Usb(9, 0, 255)).x().value = 128;
    devices.alias("/dev/input/by-id/usb-pad-event-joystick", "/dev/input/event8");
    EXPECT_EQ(joy.read(1), At(32896, 0));
    EXPECT_EQ(joy.read(0), At(0, 0));
    ASSERT_EQ(notes.size(), 2u) << "its arrival is said";
    EXPECT_EQ(notes[1], "joystick 2: /dev/input/by-id/usb-pad-event-joystick \"USB Gameport "
                        "Adapter\" (USB): channels 3-4 (X, Y)");
}

TEST_F(EvdevJoystickTest, WhatStopsAReadIsSaidOnce) {
    Device& locked = devices.plug("/dev/input/event4", FakeInputDevices::Usb(5, 0, 255));
    locked.openError = EACCES;
    devices.plug("/dev/input/event5", FakeInputDevices::Keyboard(6)).openError = EACCES;
    devices.plug("/dev/input/event6", FakeInputDevices::Keyboard(7));
    chosen = {JoystickChoice{"/dev/input/event4", {}}, JoystickChoice{"/dev/input/event6", {}}};
    EvdevJoystick joy = make();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(joy.read(0), std::nullopt);
        EXPECT_EQ(joy.read(1), std::nullopt);
    }
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("/dev/input/event4"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("Permission denied"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("input group"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("/dev/input/event6 is no joystick"), std::string::npos) << notes[1];

    // Once the user may read it, it reads.
    locked.openError = 0;
    locked.x().value = 255;
    EXPECT_EQ(joy.read(0), At(65535, 0));
}

TEST_F(EvdevJoystickTest, NoJoystickIsSaidOnceWithWhereItLooked) {
    devices.plug("/dev/input/event0", FakeInputDevices::Keyboard(1));
    // Unreadable, and with no sysfs to tell what it is (a container).
    Device& locked = devices.plug("/dev/input/event1", FakeInputDevices::Keyboard(2));
    locked.openError = EACCES;
    locked.described = false;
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

// Which device and axes serve which joystick, for the setups the hardware gives: a game port in
// the analog driver's automatic mode (one device, four axes) and with map=y-joy (two devices),
// USB adapters with their HID axes, and the devices that have no axes for channels 3 and 4.
TEST_F(EvdevJoystickTest, ChannelsToAxes) {
    using F = FakeInputDevices;
    struct Served {
        std::string path;
        AxisPair axes;
        bool shared;
    };
    struct Case {
        const char* what;
        std::vector<Device> devices; // plugged as event0, event1, ...
        std::optional<Served> first, second;
    };
    Device yJoyA = F::GamePort(1, 900, 900);
    yJoyA.info.name = "Analog 2-axis 2-button joystick";
    Device yJoyB = yJoyA;
    yJoyB.info.node = 2;
    const std::vector<Case> cases{
        {"map=y-joy: two two-axis joysticks",
         {yJoyA, yJoyB},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         Served{"/dev/input/event1", {ABS_X, ABS_Y}, false}},
        {"automatic mode: one four-axis game port",
         {F::Keyboard(9), F::GamePort4(1, {900, 900, 900, 900})},
         Served{"/dev/input/event1", {ABS_X, ABS_Y}, false},
         Served{"/dev/input/event1", {ABS_RUDDER, ABS_THROTTLE}, true}},
        {"a HID adapter with Z, RZ and a hat",
         {F::Usb(1, 0, 255, {ABS_X, ABS_Y, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y})},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         Served{"/dev/input/event0", {ABS_Z, ABS_RZ}, true}},
        {"a HID adapter with a throttle slider and a dial (rudder)",
         {F::Usb(1, 0, 255, {ABS_X, ABS_Y, ABS_THROTTLE, ABS_RUDDER})},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         Served{"/dev/input/event0", {ABS_THROTTLE, ABS_RUDDER}, true}},
        {"a hat is no third and fourth axis",
         {F::Usb(1, 0, 255, {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y})},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         std::nullopt},
        {"three axes are not four",
         {F::Usb(1, 0, 255, {ABS_X, ABS_Y, ABS_Z, ABS_MISC})},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         std::nullopt},
        {"a four-axis port and a second joystick: each its own X and Y",
         {F::GamePort4(1, {900, 900, 900, 900}), F::Usb(2, 0, 255)},
         Served{"/dev/input/event0", {ABS_X, ABS_Y}, false},
         Served{"/dev/input/event1", {ABS_X, ABS_Y}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devices = FakeInputDevices();
        for (std::size_t i = 0; i < c.devices.size(); ++i) {
            devices.plug("/dev/input/event" + std::to_string(i), c.devices[i]);
        }
        EvdevJoystick joy = make();
        const auto serving = joy.serving();
        const std::array<std::optional<Served>, 2> expected{c.first, c.second};
        for (std::size_t id = 0; id < 2; ++id) {
            ASSERT_EQ(serving[id].has_value(), expected[id].has_value()) << "id " << id;
            if (serving[id]) {
                EXPECT_EQ(serving[id]->path, expected[id]->path) << "id " << id;
                EXPECT_EQ(serving[id]->axes, expected[id]->axes) << "id " << id;
                EXPECT_EQ(serving[id]->shared, expected[id]->shared) << "id " << id;
            }
        }
    }
}

// The second stick of a four-axis port reads through channels 3 and 4; a second joystick
// plugged in takes them over, and when it goes they come back to the port. Each change is said
// once.
TEST_F(EvdevJoystickTest, SecondJoystickTakesChannelsThreeAndFourAndGivesThemBack) {
    Device& port =
        devices.plug("/dev/input/event3", FakeInputDevices::GamePort4(4, {900, 1000, 800, 700}));
    port.axis(ABS_X).value = 1111;
    port.axis(ABS_Y).value = 2222;
    port.axis(ABS_RUDDER).value = 3333;
    port.axis(ABS_THROTTLE).value = 4444;
    EvdevJoystick joy = make();
    EXPECT_EQ(joy.read(0), At(1111, 2222));
    EXPECT_EQ(joy.read(1), At(3333, 4444));
    EXPECT_EQ(notes, std::vector<std::string>{
                         "joystick 1: /dev/input/event3 \"Analog 4-axis 4-button joystick\" (game "
                         "port): channels 1-4 (X, Y, rudder, throttle)"});

    devices.plug("/dev/input/event9", FakeInputDevices::Usb(10, 0, 255)).x().value = 255;
    joy.devicesChanged();
    EXPECT_EQ(joy.read(0), At(1111, 2222));
    EXPECT_EQ(joy.read(1), At(65535, 0));

    devices.unplug("/dev/input/event9");
    EXPECT_EQ(joy.read(1), At(3333, 4444)) << "back on the port at once, without a rest";
    EXPECT_EQ(joy.read(0), At(1111, 2222));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[1], "joystick 1: /dev/input/event3 \"Analog 4-axis 4-button joystick\" (game "
                        "port): channels 1-2 (X, Y)");
    EXPECT_EQ(notes[2],
              "joystick 2: /dev/input/event9 \"USB Gameport Adapter\" (USB): channels 3-4 (X, Y)");
    EXPECT_EQ(notes[3], notes[0]);
    // Word of other devices changes nothing that is said.
    devices.plug("/dev/input/event10", FakeInputDevices::Keyboard(11));
    joy.devicesChanged();
    joy.read(0);
    joy.read(1);
    EXPECT_EQ(notes.size(), 4u);
}

// A joystick that is there but cannot be read keeps its place: the second one stays on
// channels 3 and 4 instead of moving onto channels 1 and 2, and the first one is read once the
// permission comes (udev's change of the node's permissions is word of a device change).
TEST_F(EvdevJoystickTest, UnreadableJoystickKeepsItsPlace) {
    Device& locked = devices.plug("/dev/input/event4", FakeInputDevices::GamePort(5, 900, 900));
    locked.openError = EACCES;
    locked.x().value = 1234;
    devices.plug("/dev/input/event6", FakeInputDevices::Usb(7, 0, 255)).x().value = 255;
    EvdevJoystick joy = make();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(joy.read(0), std::nullopt);
        EXPECT_FALSE(joy.failedForNow(0)) << "it rests like an unplugged one";
        EXPECT_EQ(joy.read(1), At(65535, 0));
    }
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("joystick 1: /dev/input/event4 \"Analog 2-axis 4-button joystick\" "
                             "(game port) cannot be read (Permission denied): channels 1-2 give "
                             "no readings until it can; to fix it, add yourself to the input "
                             "group",
                             0),
              0u)
        << notes[0];
    EXPECT_EQ(notes[1].rfind("joystick 2: /dev/input/event6", 0), 0u) << notes[1];

    locked.openError = 0;
    joy.devicesChanged();
    EXPECT_EQ(joy.read(0), At(1234, 900));
    EXPECT_EQ(joy.read(1), At(65535, 0));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2], "joystick 1: /dev/input/event4 \"Analog 2-axis 4-button joystick\" (game "
                        "port): channels 1-2 (X, Y)");
}

// The user's choice of device and axes: two multi-axis adapters, and one device for all four
// channels with axes of its own.
TEST_F(EvdevJoystickTest, ChosenDevicesAndAxes) {
    Device& a = devices.plug("/dev/input/event2",
                             FakeInputDevices::Usb(3, 0, 255, {ABS_X, ABS_Y, ABS_RX, ABS_RY}));
    Device& b = devices.plug("/dev/input/event3",
                             FakeInputDevices::Usb(4, 0, 255, {ABS_X, ABS_Y, ABS_Z, ABS_RZ}));
    a.axis(ABS_RX).value = 255;
    b.axis(ABS_RZ).value = 255;
    chosen = {JoystickChoice{"/dev/input/event2", AxisPair{ABS_RY, ABS_RX}},
              JoystickChoice{"/dev/input/event3", AxisPair{ABS_Z, ABS_RZ}}};
    {
        EvdevJoystick joy = make();
        EXPECT_EQ(joy.read(0), At(0, 65535));
        EXPECT_EQ(joy.read(1), At(0, 65535));
    }
    // One device named for both: the second's default axes are its third and fourth.
    chosen = {JoystickChoice{"/dev/input/event3", {}}, JoystickChoice{"/dev/input/event3", {}}};
    {
        EvdevJoystick joy = make();
        EXPECT_EQ(joy.read(0), At(0, 0));
        EXPECT_EQ(joy.read(1), At(0, 65535));
    }
    // Axes alone: the first joystick found, read on them.
    chosen = {JoystickChoice{"", AxisPair{ABS_RX, ABS_X}}, JoystickChoice{}};
    {
        EvdevJoystick joy = make();
        EXPECT_EQ(joy.read(0), At(65535, 0));
    }
    // Axes the device lacks: said, and no readings.
    notes.clear();
    chosen = {JoystickChoice{"/dev/input/event2", AxisPair{ABS_RUDDER, ABS_THROTTLE}},
              JoystickChoice{}};
    {
        EvdevJoystick joy = make();
        EXPECT_EQ(joy.read(0), std::nullopt);
        EXPECT_EQ(joy.read(0), std::nullopt);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "joystick 1: /dev/input/event2 is no joystick for channels 1-2 (it "
                            "has no axes rudder, throttle): channels 1-2 give no readings");
    }
}

// A device whose reads fail now and then skips those samples only; one whose every read fails
// rests after a burst's worth of tries, like an absent one.
TEST_F(EvdevJoystickTest, ReadErrorsSkipSamplesThenRest) {
    Device& flaky = devices.plug("/dev/input/event1", FakeInputDevices::GamePort(2, 900, 900));
    flaky.failEvery = 7;
    EvdevJoystick joy = make();
    int good = 0;
    for (int i = 0; i < 70; ++i) {
        if (joy.read(0)) {
            ++good;
        } else {
            EXPECT_TRUE(joy.failedForNow(0)) << "read " << i;
        }
    }
    EXPECT_GT(good, 40);
    EXPECT_LT(good, 70);
    const auto fails = std::count_if(notes.begin(), notes.end(), [](const std::string& n) {
        return n.find("fails now and then (Input/output error)") != std::string::npos;
    });
    EXPECT_EQ(fails, 1);

    flaky.failEvery = 0;
    ASSERT_TRUE(joy.read(0));
    flaky.failEvery = 1;
    int forNow = 0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(joy.read(0), std::nullopt);
        forNow += joy.failedForNow(0) ? 1 : 0;
    }
    EXPECT_EQ(forNow, 49) << "fifty failures in a row, and the joystick rests";
}

// Axis lists as the command line takes them.
TEST(AxisNames, ParseAxisPair) {
    struct Case {
        const char* text;
        std::optional<AxisPair> expected;
    };
    for (const Case& c :
         {Case{"x,y", AxisPair{ABS_X, ABS_Y}},
          Case{"rudder,throttle", AxisPair{ABS_RUDDER, ABS_THROTTLE}},
          Case{"ABS_RZ,Z", AxisPair{ABS_RZ, ABS_Z}}, Case{"0x28,7", AxisPair{ABS_MISC, ABS_RUDDER}},
          Case{"63,0", AxisPair{63, ABS_X}}, Case{"x,x", std::nullopt}, Case{"x", std::nullopt},
          Case{"x,y,z", std::nullopt}, Case{"x,", std::nullopt}, Case{"x,64", std::nullopt},
          Case{"x,-1", std::nullopt}, Case{"x,sideways", std::nullopt}, Case{"x, y", std::nullopt},
          Case{"", std::nullopt}}) {
        EXPECT_EQ(ParseAxisPair(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(AxisName(ABS_THROTTLE), "throttle");
    EXPECT_EQ(AxisName(0x2a), "axis 0x2a");
}

// The listing: every device with its role, its axes' readings and ranges, and for one that
// cannot be opened the reason and the fix.
TEST_F(EvdevJoystickTest, Listing) {
    devices.plug("/dev/input/event0", FakeInputDevices::Keyboard(1));
    Device& port =
        devices.plug("/dev/input/event1", FakeInputDevices::GamePort4(2, {9000, 9000, 8000, 1000}));
    port.axis(ABS_RUDDER).value = 12000;
    devices.alias("/dev/input/by-path/platform-gameport-event-joystick", "/dev/input/event1");
    Device& usb = devices.plug("/dev/input/event2", FakeInputDevices::Usb(3, 0, 1023));
    usb.openError = EACCES;
    Device& unknown = devices.plug("/dev/input/event3", FakeInputDevices::Usb(4, 0, 1023));
    unknown.openError = EACCES;
    unknown.described = false;
    EXPECT_EQ(JoystickListing(devices, chosen),
              (std::vector<std::string>{
                  "/dev/input/event0 \"USB Keyboard\" (USB)",
                  "  not a joystick",
                  "/dev/input/event1 \"Analog 4-axis 4-button joystick\" (game port)",
                  "  also /dev/input/by-path/platform-gameport-event-joystick",
                  "  joystick 1: channels 1-2 (X, Y)",
                  "  X: 9000 (value 9000, range 1125 to 16875)",
                  "  Y: 9000 (value 9000, range 1125 to 16875)",
                  "  throttle: 1000 (value 1000, range 125 to 17875)",
                  "  rudder: 12000 (value 12000, range 1000 to 15000)",
                  "/dev/input/event2 \"USB Gameport Adapter\" (USB)",
                  "  joystick 2: channels 3-4 (X, Y)",
                  "  cannot be opened: Permission denied",
                  std::string("  to fix it, ") + PermissionFix,
                  "  X: no reading",
                  "  Y: no reading",
                  "/dev/input/event3",
                  "  unknown: neither it nor sysfs tells what it is",
                  "  cannot be opened: Permission denied",
                  std::string("  to fix it, ") + PermissionFix,
                  "joystick 1: /dev/input/event1 \"Analog 4-axis 4-button joystick\" (game port): "
                  "channels 1-2 (X, Y)",
                  std::string("joystick 2: /dev/input/event2 \"USB Gameport Adapter\" (USB) "
                              "cannot be read (Permission denied): channels 3-4 give no "
                              "readings until it can; to fix it, ") +
                      PermissionFix}));
    // Without the adapter, the port serves all four channels; a named device that is missing
    // is said.
    devices.unplug("/dev/input/event2");
    devices.unplug("/dev/input/event3");
    std::vector<std::string> lines = JoystickListing(devices, chosen);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  joystick 1: channels 1-4 (X, Y, rudder, throttle)"),
              lines.end());
    chosen[1].device = "/dev/input/by-id/usb-adapter-event-joystick";
    lines = JoystickListing(devices, chosen);
    EXPECT_EQ(lines.back(), "joystick 2: /dev/input/by-id/usb-adapter-event-joystick is not "
                            "there: channels 3-4 give no readings until it is");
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
        port.x().value = count;
        port.y().value = count;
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
    port.x().value = 10000;
    port.y().value = 12000;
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
    back.x().value = 10000;
    back.y().value = 12000;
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
        d.x().value = x;
        d.y().value = y;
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
    usb.x().value = 1023;
    cycle->tmrReadTempTimer();
    EXPECT_TRUE(val1.on);
    tick(SamplesPerReading);
    EXPECT_FALSE(val1.on);
    EXPECT_EQ(Channels[1].Raw, 65535);
    EXPECT_FALSE(val2.on) << "the second joystick is still absent, and rests";
    EXPECT_TRUE(cycle->Resting(2));
}

// The analog driver in its automatic mode: one device with four axes, found or named as the first
// joystick, carries four thermistors to four published temperatures, whatever the driver read at
// boot.
TEST_F(EvdevChainTest, FourAxisGamePortPublishesFourChannels) {
    const std::array<double, 4> celsius{0.0, 12.0, 25.0, 40.0};
    std::array<int32_t, 4> counts{};
    for (std::size_t i = 0; i < 4; ++i) {
        counts[i] = static_cast<int32_t>(
            std::lround(RawForTemperature(celsius[i], TenKiloOhmA, TenKiloOhmB, TenKiloOhmC)));
    }
    const std::array<std::array<int32_t, 4>, 2> boots{
        {{2000, 2100, 2600, 1900}, {900, 800, 40000, 50}}};
    for (int run = 0; run < 4; ++run) {
        const std::array<int32_t, 4>& boot = boots[static_cast<std::size_t>(run % 2)];
        chosen[0].device = run < 2 ? "" : "/dev/input/by-path/gameport-joystick";
        SCOPED_TRACE("run " + std::to_string(run));
        devices = FakeInputDevices();
        Reset();
        for (int n = 1; n <= ChannelCount; ++n) {
            Channels[n].Active = true;
            Channels[n].MBM = static_cast<uint8_t>(n);
        }
        TestArea companion(UniqueAreaName("companion"), CompanionAreaSize, 0);
        TestArea mbm(UniqueAreaName("mbm"), MbmAreaSize, 0);
        const Publisher publisher(companion.name(), mbm.name());
        Device& port = devices.plug("/dev/input/event5", FakeInputDevices::GamePort4(6, boot));
        devices.alias("/dev/input/by-path/gameport-joystick", "/dev/input/event5");
        port.axis(ABS_X).value = counts[0];
        port.axis(ABS_Y).value = counts[1];
        port.axis(ABS_RUDDER).value = counts[2];
        port.axis(ABS_THROTTLE).value = counts[3];
        start(SamplingCycle::Hooks{[&] { publisher.PublishReadings(); }, {}});
        cycle->tmrReadTempTimer();
        tick(SamplesPerReading);
        ASSERT_FALSE(val1.on);
        ASSERT_FALSE(val2.on) << "channels 3 and 4 completed their burst";
        for (int n = 1; n <= ChannelCount; ++n) {
            const auto i = static_cast<std::size_t>(n - 1);
            EXPECT_EQ(Channels[n].Raw, counts[i]) << "channel " << n;
            EXPECT_NEAR(Channels[n].Temp, celsius[i], 0.01) << "channel " << n;
            EXPECT_NEAR(companion.doubleAt(Slot(n)), celsius[i], 0.01) << "channel " << n;
        }
        cycle.reset();
    }
}

// A first joystick that cannot be read yet (the time before udev gives the permission) never
// puts the second one's readings through channels 1 and 2.
TEST_F(EvdevChainTest, UnreadableFirstJoystickLeavesChannelsOneAndTwoDark) {
    Device& locked = devices.plug("/dev/input/event4", FakeInputDevices::GamePort(5, 900, 900));
    locked.openError = EACCES;
    Device& second = devices.plug("/dev/input/event6", FakeInputDevices::GamePort(7, 900, 900));
    second.x().value = 3000;
    second.y().value = 4000;
    start();
    cycle->tmrReadTempTimer();
    tick(SamplesPerReading);
    EXPECT_TRUE(cycle->Resting(1));
    EXPECT_EQ(Channels[1].Raw, 0);
    EXPECT_EQ(Channels[2].Raw, 0);
    EXPECT_EQ(Channels[3].Raw, 3000);
    EXPECT_EQ(Channels[4].Raw, 4000);
}

// An adapter whose reads fail now and then (EIO on one in seven) still completes its bursts,
// from its good samples only.
TEST_F(EvdevChainTest, FlakyDeviceCompletesItsBursts) {
    Device& flaky = devices.plug("/dev/input/event3", FakeInputDevices::GamePort(4, 900, 900));
    flaky.x().value = 5000;
    flaky.y().value = 6000;
    flaky.failEvery = 7;
    start();
    for (int burst = 0; burst < 3; ++burst) {
        cycle->tmrReadTempTimer();
        int ticks = 0;
        for (; ticks < 200 && val1.on; ++ticks) {
            tick(1);
        }
        EXPECT_FALSE(val1.on) << "burst " << burst << " complete";
        EXPECT_GT(ticks, SamplesPerReading) << "some samples were skipped";
        EXPECT_EQ(Channels[1].Raw, 5000);
        EXPECT_EQ(Channels[2].Raw, 6000);
    }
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

// A device that cannot be opened is described from sysfs: its bitmaps as the kernel prints them
// (words of a long, the most significant first), its node's number and its links by id.
TEST(EvdevInputDevicesLayer, DescribesFromSysfsAndFindsStableNames) {
    char root[] = "/tmp/quelmor-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string base = root;
    const std::string dev = base + "/dev";
    const std::string sys = base + "/sys";
    const std::string device = sys + "/event5/device";
    for (const std::string& dir : {dev, dev + "/by-id", dev + "/by-path", sys, sys + "/event5",
                                   device, device + "/id", device + "/capabilities"}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    }
    const auto write = [](const std::string& path, const std::string& text) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    write(dev + "/event5", "");
    write(sys + "/event5/dev", "13:69\n");
    write(device + "/id/bustype", "0014\n");
    write(device + "/name", "Analog 4-axis 4-button joystick\n");
    // X, Y, throttle, rudder; trigger, thumb, top, top2 (0x120..0x123) in the fifth word, bits 32
    // to 35.
    write(device + "/capabilities/abs", "c3\n");
    write(device + "/capabilities/key", "f00000000 0 0 0 0\n");
    ASSERT_EQ(
        symlink("../event5", (dev + "/by-path/pci-0000:00:1f.0-gameport0-event-joystick").c_str()),
        0);
    EvdevInputDevices devices(dev, sys);
    const std::optional<InputDeviceInfo> info = devices.describe(dev + "/event5");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->node, makedev(13, 69));
    EXPECT_EQ(info->bus, BUS_GAMEPORT);
    EXPECT_EQ(info->axes, FakeInputDevices::axisBits({ABS_X, ABS_Y, ABS_THROTTLE, ABS_RUDDER}));
    EXPECT_TRUE(info->joystickButtons);
    EXPECT_EQ(info->name, "Analog 4-axis 4-button joystick");
    EXPECT_EQ(devices.stableNames(dev + "/event5"),
              std::vector<std::string>{dev + "/by-path/pci-0000:00:1f.0-gameport0-event-joystick"});
    // A keyboard's keys are no joystick buttons; no sysfs entry, no description.
    write(device + "/capabilities/key", "1 0 0 0 0 fffffffe\n");
    EXPECT_FALSE(devices.describe(dev + "/event5")->joystickButtons);
    EXPECT_EQ(devices.describe(dev + "/event6"), std::nullopt);
    EXPECT_EQ(std::system(("rm -rf " + base).c_str()), 0);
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
        EvdevJoystick joy(devices, {JoystickChoice{device.path(), {}}, JoystickChoice{}}, {});
        const std::optional<JoyPosition> read = joy.read(0);
        ASSERT_TRUE(read.has_value()) << device.path();
        EXPECT_EQ(read->x, c.expected.x);
        EXPECT_EQ(read->y, c.expected.y);
    }
}

} // namespace
