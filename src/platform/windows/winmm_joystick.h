#pragma once

#include "platform/joystick.h"

// The two system joysticks through the multimedia joystick interface (winmm's joyGetPos). A
// read succeeds when joyGetPos answers 0 for the id; X and Y are its positions, 0 to 65535.
class WinmmJoystick : public IJoystick {
public:
    std::optional<JoyPosition> read(int id) override;
};
