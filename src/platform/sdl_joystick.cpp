#include "platform/sdl_joystick.h"

#include <SDL.h>

namespace {
uint32_t toPosition(Sint16 axis) {
    // SDL reports -32768..32767; the joystick port's positions are 0..65535.
    return static_cast<uint32_t>(static_cast<int32_t>(axis) + 32768);
}
// Starts SDL's joystick subsystem; false when it cannot.
bool InitJoystickSubsystem() {
    // SDL would otherwise take SIGINT and SIGTERM for its own event queue, which nobody reads
    // here: the requests to end the program would be swallowed. Ours handle them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

} // namespace

SdlJoystick::SdlJoystick() : m_initialised(InitJoystickSubsystem()) {
    if (m_initialised) {
        // We poll the state ourselves; queued events would only pile up.
        SDL_JoystickEventState(SDL_IGNORE);
    }
}

SdlJoystick::~SdlJoystick() {
    for (SDL_Joystick*& js : m_open) {
        if (js != nullptr) {
            SDL_JoystickClose(js);
            js = nullptr;
        }
    }
    if (m_initialised) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

bool SdlJoystick::acquire(int id) {
    SDL_Joystick*& mine = m_open[static_cast<std::size_t>(id)];
    if (mine != nullptr && SDL_JoystickGetAttached(mine) == SDL_TRUE) {
        return true;
    }
    if (mine != nullptr) {
        SDL_JoystickClose(mine);
        mine = nullptr;
    }
    SDL_Joystick* other = m_open[static_cast<std::size_t>(1 - id)];
    const SDL_JoystickID otherInstance = other != nullptr ? SDL_JoystickInstanceID(other) : -1;
    const int devices = SDL_NumJoysticks();
    auto free = [&](int index) {
        return index < devices && SDL_JoystickGetDeviceInstanceID(index) != otherInstance;
    };
    // Our own device index, or, when the other id holds that device (indexes shift after a
    // detach), the first device nobody holds.
    int index = -1;
    if (id < devices) {
        if (free(id)) {
            index = id;
        } else {
            for (int i = 0; i < devices && index < 0; ++i) {
                if (free(i)) {
                    index = i;
                }
            }
        }
    }
    if (index < 0) {
        return false;
    }
    mine = SDL_JoystickOpen(index);
    return mine != nullptr;
}

std::optional<JoyPosition> SdlJoystick::read(int id) {
    if (!m_initialised || id < 0 || id > 1) {
        return std::nullopt;
    }
    SDL_JoystickUpdate();
    if (!acquire(id)) {
        return std::nullopt;
    }
    SDL_Joystick* js = m_open[static_cast<std::size_t>(id)];
    return JoyPosition{toPosition(SDL_JoystickGetAxis(js, 0)),
                       toPosition(SDL_JoystickGetAxis(js, 1))};
}
