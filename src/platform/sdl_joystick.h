#pragma once

#include "platform/joystick.h"

#include <array>

// SDL's own name for its joystick type, declared here so that users need not include SDL.
struct _SDL_Joystick; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// The two system joysticks through SDL's joystick subsystem (no video). Id 0 and 1 are SDL
// device indexes 0 and 1 at the time the device is opened; an opened device stays with its id
// until it is detached, then reads fail until a device is attached again.
class SdlJoystick : public IJoystick {
public:
    SdlJoystick();
    ~SdlJoystick() override;
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    // False when SDL's joystick subsystem could not be started; every read then fails.
    bool initialised() const { return m_initialised; }

    std::optional<JoyPosition> read(int id) override;

private:
    bool acquire(int id);

    bool m_initialised = false;
    std::array<_SDL_Joystick*, 2> m_open{};
};
