#include "platform/windows/winmm_joystick.h"

#include <windows.h>

#include <mmsystem.h>

bool MeansJoystickAbsent(unsigned result) {
    switch (result) {
    case JOYERR_UNPLUGGED:
    case JOYERR_PARMS:
    case MMSYSERR_NODRIVER:
    case MMSYSERR_BADDEVICEID:
        return true;
    default:
        return false;
    }
}

std::optional<JoyPosition> WinmmJoystick::read(int id) {
    if (id != 0 && id != 1) {
        return std::nullopt;
    }
    JOYINFO info{};
    const MMRESULT result = joyGetPos(static_cast<UINT>(JOYSTICKID1 + id), &info);
    m_absent[id] = MeansJoystickAbsent(result);
    if (result != JOYERR_NOERROR) {
        return std::nullopt;
    }
    return JoyPosition{info.wXpos, info.wYpos};
}
