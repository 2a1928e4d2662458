/*
 * Returns the program's globals to their start values by calling each area's own reset in turn,
 * then restoring the decimal separator to a point.
 */
#include "core/program_state.h"

#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

void ResetProgramState() {
    ResetAcquisitionState();
    ResetOptions();
    ResetCalibrationState();
    DecimalSeparator = '.';
}
