#pragma once

#include <cstdint>

// Program options, loaded at start and edited in the misc options dialog.
extern uint16_t TimeMess; // readout interval in seconds
extern bool Mini;         // start with the main window hidden
extern bool ShowWarning;  // confirm before exit

// Loads the options and every channel's coefficients, switch and sensor number from the
// settings file in the current directory. Every key is loaded; a float beyond the double range
// takes its default and, once everything is loaded, is reported by FloatOverflowError.
void LoadSettings();

// Write groups: each writes the in-memory values of its keys, in order, at once.
// Each throws SettingsWriteError when a write cannot be done.
void SaveOptions();
void SaveCoefficients();
void SaveChannelActive(int channel);
void SaveChannelMBM(int channel);

// The option globals back to their zeroed start (for tests).
void ResetOptions();
