#include "platform/axis_reading.h"

#include <algorithm>

namespace {
constexpr int64_t FullScale = 65535;
}

uint32_t RawAxisReading(const AxisState& axis, bool gamePortBus) {
    if (gamePortBus) {
        return static_cast<uint32_t>(std::clamp<int64_t>(axis.value, 0, FullScale));
    }
    const int64_t span = static_cast<int64_t>(axis.maximum) - axis.minimum;
    if (span <= 0) {
        return 0;
    }
    // A value outside the declared range (some devices overshoot it) sits on the nearer end.
    const int64_t offset =
        std::clamp<int64_t>(static_cast<int64_t>(axis.value) - axis.minimum, 0, span);
    return static_cast<uint32_t>((offset * FullScale + span / 2) / span);
}
