/*
 * Stores calibration temperatures and capture flags; ResetCalibrationState zeroes them and clears
 * every channel's CalPoints.
 */
#include "core/calibration/calibration_state.h"

#include "core/calibration/solver.h"

double TLow = 0;
double TMid = 0;
double THigh = 0;
bool LowTaken = false;
bool MidTaken = false;
bool HighTaken = false;

void ResetCalibrationState() {
    TLow = TMid = THigh = 0;
    LowTaken = MidTaken = HighTaken = false;
    CalPoints = {};
}
