#pragma once

// The calibration dialog's three points: their temperatures and whether each has been captured
// since its temperature last changed. The captured readings live in CalPoints (solver.h).

// A calibration temperature whose text does not parse. A typed 255 is indistinguishable.
inline constexpr double InvalidTemp = 255.0;

extern double TLow;  // degrees Celsius
extern double TMid;  // degrees Celsius
extern double THigh; // degrees Celsius
extern bool LowTaken;
extern bool MidTaken;
extern bool HighTaken;

// Everything of the calibration subsystem, CalPoints included, back to the zeroed state of a
// fresh process (for tests).
void ResetCalibrationState();
