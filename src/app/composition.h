#pragma once

#include "core/acquisition/sampling_cycle.h"
#include "core/publication/publisher.h"

#include <string>

// What the main window's sampling cycle does after each reading, the same on every platform:
// publish the channel table into the two peers' areas, then give freed memory back to the
// system. The hooks own their publisher; the areas are the peers' own unless a test or a tool
// names others. Each platform brings its own joystick source beside them.
SamplingCycle::Hooks ProgramHooks(std::string companionArea = CompanionAreaName,
                                  std::string mbmArea = MbmAreaName);
