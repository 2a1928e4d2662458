/*
 * Ids 0 and 1 map to JOYSTICKID1 and the id after it; any other id, or a failed joyGetPos, gives
 * nothing.
 */
#include "platform/windows/winmm_joystick.h"

#include <windows.h>

#include <mmsystem.h>

std::optional<JoyPosition> WinmmJoystick::read(int id) {
    if (id != 0 && id != 1) {
        return std::nullopt;
    }
    JOYINFO info{};
    if (joyGetPos(static_cast<UINT>(JOYSTICKID1 + id), &info) != JOYERR_NOERROR) {
        return std::nullopt;
    }
    return JoyPosition{info.wXpos, info.wYpos};
}
