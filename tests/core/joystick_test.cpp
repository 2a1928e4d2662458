#include "platform/sdl_joystick.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starting the joysticks leaves the actions of the signals that end the program as they were:
// SDL's own handlers would swallow SIGTERM and SIGINT. Checked in a fresh child process, before
// any other SDL use there.
TEST(SdlJoystickSignals, StartingTheJoysticksKeepsTheTerminationSignals) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int signal : {SIGTERM, SIGINT}) {
            std::signal(signal, SIG_DFL);
        }
        int changed = 0;
        {
            SdlJoystick joy;
            if (!joy.initialised()) {
                _exit(2);
            }
            for (const int signal : {SIGTERM, SIGINT}) {
                struct sigaction now {};
                sigaction(signal, nullptr, &now);
                changed += now.sa_handler != SIG_DFL ? 1 : 0;
            }
        }
        _exit(changed == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: SDL took a termination signal, 2: no SDL";
}

// Drives SdlJoystick with SDL's virtual joysticks: no hardware needed.
class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(joy.initialised()) << SDL_GetError(); }

    void TearDown() override {
        while (SDL_NumJoysticks() > 0) {
            detach(0);
        }
    }

    // Attaches a two-axis virtual device; returns its handle for setting axes.
    SDL_Joystick* attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 0, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        handles.push_back(handle);
        return handle;
    }

    void detach(int index) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        for (auto it = handles.begin(); it != handles.end(); ++it) {
            if (SDL_JoystickInstanceID(*it) == instance) {
                SDL_JoystickClose(*it);
                handles.erase(it);
                break;
            }
        }
        ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    }

    static void set(SDL_Joystick* js, Sint16 x, Sint16 y) {
        SDL_JoystickSetVirtualAxis(js, 0, x);
        SDL_JoystickSetVirtualAxis(js, 1, y);
    }

    SdlJoystick joy;
    std::vector<SDL_Joystick*> handles;
};

TEST_F(SdlJoystickTest, NoDeviceMeansFailedReads) {
    EXPECT_FALSE(joy.read(0).has_value());
    EXPECT_FALSE(joy.read(1).has_value());
    EXPECT_FALSE(joy.read(2).has_value());
    EXPECT_FALSE(joy.read(-1).has_value());
}

TEST_F(SdlJoystickTest, AxesAreShiftedToTheUnsignedRange) {
    SDL_Joystick* first = attach();
    SDL_Joystick* second = attach();
    struct Case {
        Sint16 x, y;
        uint32_t px, py;
    };
    const Case cases[] = {
        {-32768, 32767, 0, 65535}, {0, -1, 32768, 32767}, {1234, -1234, 34002, 31534}};
    for (const Case& c : cases) {
        set(first, c.x, c.y);
        set(second, c.y, c.x);
        const auto a = joy.read(0);
        const auto b = joy.read(1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->x, c.px);
        EXPECT_EQ(a->y, c.py);
        EXPECT_EQ(b->x, c.py);
        EXPECT_EQ(b->y, c.px);
    }
}

TEST_F(SdlJoystickTest, DetachFailsReadsUntilADeviceIsAttachedAgain) {
    SDL_Joystick* first = attach();
    SDL_Joystick* second = attach();
    set(first, 100, 200);
    set(second, 300, 400);
    ASSERT_TRUE(joy.read(0) && joy.read(1));

    // Unplug the first: id 0 fails (no silent 0), id 1 keeps its device although the SDL
    // indexes have shifted.
    detach(0);
    EXPECT_FALSE(joy.read(0).has_value());
    const auto stillSecond = joy.read(1);
    ASSERT_TRUE(stillSecond);
    EXPECT_EQ(stillSecond->x, 300u + 32768u);

    // Plug a new device in: it serves id 0, and id 1 stays with its own.
    SDL_Joystick* third = attach();
    set(third, 500, 600);
    const auto a = joy.read(0);
    const auto b = joy.read(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->x, 500u + 32768u);
    EXPECT_EQ(b->x, 300u + 32768u);
}

TEST_F(SdlJoystickTest, ManyReadsQueueNoEvents) {
    SDL_Joystick* first = attach();
    for (int i = 0; i < 5000; ++i) {
        set(first, static_cast<Sint16>(i), static_cast<Sint16>(-i));
        ASSERT_TRUE(joy.read(0));
    }
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

} // namespace
