#pragma once

// The thermistor that the tests, the benchmarks and the demo measure with, and the way back from
// a temperature to the axis reading that shows it.

#include <algorithm>
#include <cmath>
#include <cstdint>

// A typical 10 kOhm NTC thermistor as the axis sees it: raw 10000 at 25 degrees Celsius. Its
// Steinhart-Hart coefficients (per kelvin), to five digits.
inline constexpr double TenKiloOhmA = 1.1135e-3;
inline constexpr double TenKiloOhmB = 2.3657e-4;
inline constexpr double TenKiloOhmC = 7.9004e-8;

// The averaged axis reading R at which a thermistor shows the given temperature, by inverting
// Steinhart-Hart, 1/T = A + B*ln R + C*(ln R)^3: with x = ln R this is the cubic
// x^3 + p*x + q = 0, p = B/C, q = (A - 1/T)/C, which has one real root for B, C > 0.
inline double RawForTemperature(double celsius, double a, double b, double c) {
    const double y = 1.0 / (celsius + 273.15);
    const double p = b / c;
    const double q = (a - y) / c;
    const double root = std::sqrt(q * q / 4 + p * p * p / 27);
    const double x = std::cbrt(-q / 2 + root) + std::cbrt(-q / 2 - root);
    return std::exp(x);
}

// The joystick position 0..65535 that reports the given reading: the nearest one the axis has.
inline uint32_t PositionForRaw(double raw) {
    return static_cast<uint32_t>(std::clamp(std::round(raw), 0.0, 65535.0));
}
