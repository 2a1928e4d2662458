#include "cli/display_check.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool usable;
};

// QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY as a session leaves them, and whether Qt would
// find its window system. Null stands for an unset variable.
constexpr DisplayCase Cases[] = {
    {nullptr, nullptr, nullptr, false}, // a text console or a service
    {"", "", "", false},                // set but empty is no display either
    {nullptr, ":0", nullptr, true},
    {nullptr, nullptr, "wayland-0", true},
    {"", ":0", "", true},
    {"xcb", ":1", nullptr, true},
    {"xcb", nullptr, "wayland-0", false}, // xcb needs an X server
    {"xcb:nomitshm", ":1", nullptr, true},
    {"xcb:nomitshm", nullptr, nullptr, false},
    {"wayland", ":0", nullptr, false},
    {"wayland-egl", nullptr, "wayland-1", true},
    {"wayland;xcb", ":0", nullptr, true},
    {"wayland;xcb", nullptr, nullptr, false},
    {"xcb;offscreen", nullptr, nullptr, true},
    {"offscreen", nullptr, nullptr, true},
    {"minimal", nullptr, nullptr, true},
    {"vnc:size=800x600", nullptr, nullptr, true},
};

TEST(DisplayCheck, TellsWhetherQtFindsAWindowSystem) {
    for (const DisplayCase& c : Cases) {
        EXPECT_EQ(DisplayAvailable(c.platform, c.display, c.wayland), c.usable)
            << "QT_QPA_PLATFORM=" << (c.platform ? c.platform : "(unset)")
            << " DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
    }
}

} // namespace
