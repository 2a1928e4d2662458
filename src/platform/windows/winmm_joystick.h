#pragma once

#include "platform/joystick.h"

// Whether joyGetPos's answer says that there is no joystick under the id (unplugged, no driver,
// no such device), as opposed to a read that failed for another reason.
bool MeansJoystickAbsent(unsigned result);

// The two system joysticks through the multimedia joystick interface (winmm's joyGetPos). A
// read succeeds when joyGetPos answers 0 for the id; X and Y are its positions, 0 to 65535.
class WinmmJoystick : public IJoystick {
public:
    std::optional<JoyPosition> read(int id) override;
    // Whether the last read of the id found the joystick absent.
    bool absent(int id) const { return (id == 0 || id == 1) && m_absent[id]; }

private:
    bool m_absent[2] = {false, false};
};
