#include "core/program_state.h"

#include "acquisition/channels.h"
#include "calibration/calibration_state.h"
#include "settings/number_text.h"
#include "settings/settings.h"

void ResetProgramState() {
    ResetAcquisitionState();
    ResetOptions();
    ResetCalibrationState();
    DecimalSeparator = '.';
}
