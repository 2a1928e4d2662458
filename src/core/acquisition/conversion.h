#pragma once

#include <optional>
#include <string>

// Steinhart-Hart: T = 1 / (A + B*ln R + C*(ln R)^3) - 273.15, with R the averaged axis reading
// itself (the coefficients absorb the scale of the axis). Evaluated in extended precision,
// rounded once to a double. Gives nothing when there is nothing to convert (R = 0, all three
// coefficients 0) and when the result would not be a finite number (zero denominator, overflow).
std::optional<double> SteinhartHart(double raw, double a, double b, double c);

// total + addend formed in extended precision and rounded once to a double, as the statistics'
// running sum is kept. Differs from a double addition when that one rounds a sum that the
// extended sum rounds to a tie: 1 + (2^-53 + 2^-64) is 1 here, 1 + 2^-52 in double.
double ExtendedSum(double total, double addend);

// A number as the patterns "0" (decimals = 0) and "0.0" (decimals = 1) show it: rounded to
// that many decimals with halves away from zero, the given decimal separator, no grouping.
std::string FormatFixed(double value, int decimals, char decimalSeparator);
