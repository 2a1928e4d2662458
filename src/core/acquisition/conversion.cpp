#include "core/acquisition/conversion.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr long double KelvinOffset = 273.15L;
}

std::optional<double> SteinhartHart(double raw, double a, double b, double c) {
    if (raw == 0 || (a == 0 && b == 0 && c == 0)) {
        return std::nullopt;
    }
    const long double L = std::log(static_cast<long double>(raw));
    const long double denominator =
        (static_cast<long double>(b) * L + a) + static_cast<long double>(c) * (L * L * L);
    if (denominator == 0 || !std::isfinite(denominator)) {
        return std::nullopt;
    }
    const auto t = static_cast<double>(1.0L / denominator - KelvinOffset);
    if (!std::isfinite(t)) {
        return std::nullopt;
    }
    return t;
}

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    }
    // A double times 10 needs at most 57 mantissa bits, so the scaling is exact in extended
    // precision and roundl() sees the true halfway cases.
    long double scaled = value;
    for (int i = 0; i < decimals; ++i) {
        scaled *= 10;
    }
    const long double rounded = std::round(scaled);
    char digits[400]; // a double has at most 309 integer digits
    int len = std::snprintf(digits, sizeof digits, "%.0Lf", std::fabs(rounded));
    if (len < 0 || len >= static_cast<int>(sizeof digits)) {
        return "INF";
    }
    std::string text(digits, static_cast<std::size_t>(len));
    if (decimals > 0) {
        while (static_cast<int>(text.size()) <= decimals) {
            text.insert(text.begin(), '0');
        }
        text.insert(text.end() - decimals, decimalSeparator);
    }
    if (rounded < 0) {
        text.insert(text.begin(), '-');
    }
    return text;
}

double ExtendedSum(double total, double addend) {
    // volatile: the extended sum is stored before it is rounded, whatever the optimiser makes of
    // the two conversions.
    const volatile long double sum = static_cast<long double>(total) + addend;
    return static_cast<double>(sum);
}
