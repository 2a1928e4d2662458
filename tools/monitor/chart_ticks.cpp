#include "chart_ticks.h"

#include <algorithm>
#include <cmath>

namespace {

// 10 to the power |e|, exact for the small powers used here.
double Power(int e) {
    double p = 1;
    for (int i = 0; i < std::abs(e); ++i) {
        p *= 10;
    }
    return p;
}

} // namespace

double DegreeTicks::value(int i) const {
    // From whole multiples of the step's mantissa, so that 0.1 steps give 21.3 and not
    // 21.299999999999997.
    const double scale = Power(decimals);
    const double mantissa = std::round(step * scale);
    const double v = (std::round(first / step) + i) * mantissa / scale;
    return v == 0 ? 0.0 : v; // never "-0"
}

QString DegreeTicks::label(int i) const {
    return QString::number(value(i), 'f', decimals);
}

DegreeTicks ChooseDegreeTicks(double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        low = 0;
        high = 40;
    }
    if (high - low < 1e-9 * std::max(1.0, std::abs(high))) {
        low -= 1;
        high += 1;
    }
    // Start from a step too small for 8 ticks and take the first one that needs no more.
    int e = static_cast<int>(std::floor(std::log10((high - low) / 8))) - 1;
    for (;; ++e) {
        for (const int m : {1, 2, 5}) {
            const double step = e < 0 ? m / Power(e) : m * Power(e);
            // A hair of slack, so that 21.4 / 0.05 = 427.99999 still counts as 428.
            const double lo = std::floor(low / step + 1e-9);
            const double hi = std::ceil(high / step - 1e-9);
            if (hi - lo + 1 <= 8) {
                DegreeTicks ticks;
                ticks.step = step;
                // As whole units of the last decimal, so that 428 steps of 0.05 are 21.4.
                ticks.first = e < 0 ? lo * m / Power(e) : lo * step;
                ticks.count = static_cast<int>(hi - lo) + 1;
                ticks.decimals = std::max(0, -e);
                return ticks;
            }
        }
    }
}

double ChooseTimeStep(double span, double pixels, double labelPixels) {
    static const double steps[] = {1,     2,     5,     10,    15,     30,    60,
                                   120,   300,   600,   900,   1800,   3600,  7200,
                                   10800, 21600, 43200, 86400, 172800, 604800};
    if (!(span > 0) || !(pixels > 0)) {
        return steps[std::size(steps) - 1];
    }
    for (const double step : steps) {
        if (step / span * pixels >= labelPixels) {
            return step;
        }
    }
    return steps[std::size(steps) - 1];
}

QString TimeFormat(double step) {
    if (step < 60) {
        return QStringLiteral("HH:mm:ss");
    }
    return step < 86400 ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM");
}
