#pragma once

#include "core/acquisition/sampling_cycle.h"
#include "core/publication/publisher.h"

#include <string>

// What the main window's sampling cycle does after each reading, the same on every platform:
// publish the channel table into the two peers' areas (and, on Linux, the unrounded readings
// into the program's own area), then give freed memory back to the system. The hooks own their
// publishers; the own area is made when the hooks are and removed when the last copy of them
// goes.

// The program's: the peers' own areas and this user's readings area.
SamplingCycle::Hooks ProgramHooks();
// Areas named by a test or a tool; no readings area unless `ownArea` names one.
SamplingCycle::Hooks ProgramHooks(std::string companionArea, std::string mbmArea,
                                  std::string ownArea = {});
