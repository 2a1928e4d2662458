#pragma once

// Gives every global of the program its start value, as if the process had just begun: the
// channels and their sample sums and counters, the options, the calibration dialog's state and
// its points, and the decimal separator. The program never calls it; test fixtures do, so that no
// test sees what an earlier one left behind.
void ResetProgramState();
