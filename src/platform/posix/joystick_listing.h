#pragma once

#include "platform/posix/evdev_joystick.h"
#include "platform/posix/input_devices.h"

#include <array>
#include <string>
#include <vector>

// What Quelmor sees, for `quelmor --list-joysticks`: every event device in the kernel's order
// with its stable names, its name and bus, whether it is a joystick and which joystick and
// channels it would serve now (with the user's choice), its absolute axes with the reading
// Quelmor would count and the range the driver declares, and for a device that cannot be
// opened the reason and the fix; then what serves each joystick, as the program says it at its
// start. Opens each device once and reads its axes once, without waiting.
std::vector<std::string> JoystickListing(IInputDevices& devices,
                                         const std::array<JoystickChoice, 2>& chosen);
