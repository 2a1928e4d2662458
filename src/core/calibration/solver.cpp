#include "core/calibration/solver.h"

#include <cmath>

ByChannel<TCalibrationPoints> CalPoints;

namespace {

// The nearest extended value to 273.15, as the conversion uses it.
constexpr long double KelvinOffset = 273.15L;

[[noreturn]] void divisionByZero() {
    throw ArithmeticError("Floating point division by zero");
}
[[noreturn]] void invalidOperation() {
    throw ArithmeticError("Invalid floating point operation");
}

// A quotient as the arithmetic unit forms it, except that the faults it would flag are raised:
// x/0 is a division by zero, 0/0 an invalid operation.
long double divide(long double dividend, long double divisor) {
    if (divisor == 0) {
        if (dividend == 0 || std::isnan(dividend)) {
            invalidOperation();
        }
        divisionByZero();
    }
    return dividend / divisor;
}

// Natural logarithm of a raw reading, rounded to a double. A reading of zero has no logarithm
// (the unit flags a division by zero, as log(0) does in IEEE arithmetic); a negative one is an
// invalid operation.
double logReading(double raw) {
    if (raw == 0) {
        divisionByZero();
    }
    if (!(raw > 0)) {
        invalidOperation();
    }
    return static_cast<double>(std::log(static_cast<long double>(raw)));
}

// Absolute temperature, rounded to a double. -273.15 degC itself is absolute zero: the double
// that "-273.15" parses to sits a rounding residue away from the extended offset, which would
// otherwise turn into a reciprocal of about 4e13 instead of the division by zero it is.
double absolute(double celsius) {
    if (celsius == -273.15) {
        divisionByZero();
    }
    return static_cast<double>(celsius + KelvinOffset);
}

// Stores a result as a double; one beyond the double range is an overflow, never an infinity.
double toDouble(long double value) {
    const auto d = static_cast<double>(value);
    if (!std::isfinite(d)) {
        throw ArithmeticError("Floating point overflow");
    }
    return d;
}

long double cube(double x) {
    const long double e = x;
    return e * e * e;
}

} // namespace

void SolveCoefficients(TCalibrationPoints& points, double TLow, double TMid, double THigh) {
    // Steps 1 to 4: every quantity rounded to a double as it is formed.
    const double K1 = absolute(TLow);
    const double K2 = absolute(TMid);
    const double K3 = absolute(THigh);
    const double L1 = logReading(points.RLow);
    const double L2 = logReading(points.RMid);
    const double L3 = logReading(points.RHigh);
    const auto dL12 = static_cast<double>(static_cast<long double>(L1) - L2);
    const auto dL13 = static_cast<double>(static_cast<long double>(L1) - L3);
    const auto dY12 = static_cast<double>(divide(1.0L, K1) - divide(1.0L, K2));
    const auto dY13 = static_cast<double>(divide(1.0L, K1) - divide(1.0L, K3));

    // Steps 5 to 8 in extended precision, each coefficient rounded to a double; B uses the
    // rounded C, A the rounded C and B. Everything is formed before anything is stored, so a
    // fault leaves the record as it was.
    const long double dP12 = cube(L1) - cube(L2);
    const long double dP13 = cube(L1) - cube(L3);
    const long double numerator = dY12 - divide(static_cast<long double>(dL12) * dY13, dL13);
    const long double denominator = dP12 - divide(dP13 * dL12, dL13);
    const double C = toDouble(divide(numerator, denominator));
    const double B = toDouble(divide(dY12 - dP12 * C, dL12));
    const double A = toDouble((divide(1.0L, K1) - cube(L1) * C) - static_cast<long double>(B) * L1);

    points.C = C;
    points.B = B;
    points.A = A;
}
