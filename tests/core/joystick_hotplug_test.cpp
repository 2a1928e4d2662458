// Joysticks unplugged and plugged again many times in the middle of bursts: the cycle keeps
// going, failed reads add nothing, and readings resume with the devices that are present.
#include "core/acquisition/channels.h"
#include "core/acquisition/sampling_cycle.h"
#include "platform/sdl_joystick.h"
#include "support/fakes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Keeps the open handle with the axis values the device was given.
struct VirtualDevice {
    SDL_Joystick* handle;
    Sint16 x, y;
};

TEST(JoystickHotplug, BurstsSurviveDetachAndAttach) {
    // Global acquisition state and channels start fresh, so the sample counters begin at zero.
    ResetAcquisitionState();
    InitChannels();
    SdlJoystick joy;
    ASSERT_TRUE(joy.initialised());
    FakeTimer val1, val2;
    RecordingLabels labels;
    int published = 0;
    // published counts the calls to the first hook; the second hook is left empty.
    SamplingCycle cycle(joy, val1, val2, labels, SamplingCycle::Hooks{[&] { ++published; }, {}},
                        '.');

    std::vector<VirtualDevice> devices;
    auto attach = [&](Sint16 x, Sint16 y) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 0, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* h = SDL_JoystickOpen(index);
        ASSERT_NE(h, nullptr);
        SDL_JoystickSetVirtualAxis(h, 0, x);
        SDL_JoystickSetVirtualAxis(h, 1, y);
        devices.push_back({h, x, y});
    };
    // The handle is closed first. The device's current index is then looked up by instance id,
    // because earlier detaches shift SDL's indexes.
    auto detachAt = [&](std::size_t i) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(devices[i].handle);
        SDL_JoystickClose(devices[i].handle);
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == id) {
                ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
                return;
            }
        }
    };

    // A fixed seed makes the attach and detach sequence the same on every run.
    std::mt19937 rng(12345);
    for (int step = 0; step < 3000; ++step) {
        const auto r = rng() % 100;
        // About 3% of steps attach while fewer than three devices exist, and about 3% detach one
        // when any exist; every step still ticks both timers.
        if (r < 3 && devices.size() < 3) {
            attach(static_cast<Sint16>(rng() % 2000), static_cast<Sint16>(rng() % 2000));
        } else if (r < 6 && !devices.empty()) {
            detachAt(rng() % devices.size());
        }
        cycle.tmrReadVal1Timer();
        cycle.tmrReadVal2Timer();
        if (step % 97 == 0) {
            cycle.tmrReadTempTimer();
        }
        // After every step both sample counts stay below SamplesPerReading, so no burst overruns
        // while devices come and go.
        ASSERT_LT(SampleCount1, SamplesPerReading);
        ASSERT_LT(SampleCount2, SamplesPerReading);
    }
    while (!devices.empty()) {
        detachAt(0);
    }

    // Two fresh devices: the next full bursts read exactly their positions.
    attach(1000, 2000);
    attach(-3000, -4000);
    for (int round = 0; round < 2; ++round) { // the first may mix in samples taken before
        cycle.tmrReadTempTimer();
        // Ticks until both value timers stop, capped at 200 so a timer that never stops cannot
        // hang the test.
        for (int i = 0; i < 200 && (val1.on || val2.on); ++i) {
            cycle.tmrReadVal1Timer();
            cycle.tmrReadVal2Timer();
        }
    }
    // Each raw value is the axis plus 32768, for example 1000 gives 33768 and -3000 gives 29768.
    // Channels 1 and 2 come from the first device and 3 and 4 from the second.
    EXPECT_EQ(Channels[1].Raw, 1000 + 32768);
    EXPECT_EQ(Channels[2].Raw, 2000 + 32768);
    EXPECT_EQ(Channels[3].Raw, -3000 + 32768);
    EXPECT_EQ(Channels[4].Raw, -4000 + 32768);
    EXPECT_GT(published, 0);
    // Detaching the rest leaves no virtual devices behind.
    while (!devices.empty()) {
        detachAt(0);
    }
}

} // namespace
