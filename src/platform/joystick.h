#pragma once

#include <cstdint>
#include <optional>

// One reading of a joystick's X and Y positions, 0 to 65535.
struct JoyPosition {
    uint32_t x = 0;
    uint32_t y = 0;
};

// The two system joysticks, ids 0 and 1. A read fails (nullopt) when the joystick is absent.
class IJoystick {
public:
    virtual ~IJoystick() = default;
    virtual std::optional<JoyPosition> read(int id) = 0;
};
