#pragma once

#include "core/acquisition/channels.h"

#include <stdexcept>

// Raw readings of one channel captured at the three calibration points, and the coefficients
// solved from them.
struct TCalibrationPoints {
    double RLow = 0;
    double RMid = 0;
    double RHigh = 0;
    double A = 0;
    double B = 0;
    double C = 0;
};

extern ByChannel<TCalibrationPoints> CalPoints;

// An arithmetic fault of the solve: "Floating point division by zero",
// "Invalid floating point operation".
class ArithmeticError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Solves A, B, C so that 1/(T + 273.15) = A + B*ln R + C*(ln R)^3 passes through the three
// points. Throws ArithmeticError before storing anything when the points cannot be solved.
void SolveCoefficients(TCalibrationPoints& points, double TLow, double TMid, double THigh);
