#pragma once

#include "platform/joystick.h"

// The two system joysticks through the multimedia joystick interface (winmm's joyGetPos). A
// read succeeds when joyGetPos answers 0 for the id; X and Y are its positions, 0 to 65535.
// The system says when devices come and go (WM_DEVICECHANGE to the top-level windows): the
// window that hears it calls devicesChanged(), and the arrival listener hears of it.
class WinmmJoystick : public AnnouncingJoystick {
public:
    std::optional<JoyPosition> read(int id) override;
};
