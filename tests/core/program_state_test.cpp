// ResetProgramState: every global back to the value it had when the process began.
#include "core/acquisition/channels.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "core/program_state.h"
#include "core/settings/number_text.h"
#include "core/settings/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every global's value, flattened into numbers.
std::vector<double> Globals() {
    std::vector<double> v;
    // Values are appended in one fixed order (per channel, then the scalars), so two snapshots
    // compare position by position; channels are taken from index 1 to ChannelCount.
    for (int n = 1; n <= ChannelCount; ++n) {
        const TSensorChannel& ch = Channels[n];
        v.insert(v.end(), {ch.Raw, ch.Temp, ch.TMax, ch.TMin, ch.A, ch.B, ch.C, ch.Total,
                           double(ch.Count), double(ch.Active), double(ch.MBM), SampleSum[n]});
        const TCalibrationPoints& p = CalPoints[n];
        v.insert(v.end(), {p.RLow, p.RMid, p.RHigh, p.A, p.B, p.C});
    }
    v.insert(v.end(),
             {double(SampleCount1), double(SampleCount2), double(SamplesPerReading),
              double(TimeMess), double(Mini), double(ShowWarning), TLow, TMid, THigh,
              double(LowTaken), double(MidTaken), double(HighTaken), double(DecimalSeparator)});
    return v;
}

// The globals are constant-initialised, so they hold their start values before this runs.
const std::vector<double> StartValues = Globals();

TEST(ProgramState, ResetGivesEveryGlobalItsStartValue) {
    for (int n = 1; n <= ChannelCount; ++n) {
        // Every field here only needs to differ from its start value; Raw also varies with n.
        Channels[n] = {1.5 * n, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9, true, 10};
        SampleSum[n] = 11.5;
        CalPoints[n] = {12.5, 13.5, 14.5, 15.5, 16.5, 17.5};
    }
    SampleCount1 = 18;
    SampleCount2 = 19;
    SamplesPerReading = 20;
    TimeMess = 21;
    // Flipping the flags and swapping the separator changes them whatever value they started with.
    Mini = !Mini;
    ShowWarning = !ShowWarning;
    TLow = 22.5;
    TMid = 23.5;
    THigh = 24.5;
    LowTaken = !LowTaken;
    MidTaken = !MidTaken;
    HighTaken = !HighTaken;
    DecimalSeparator = DecimalSeparator == ',' ? '.' : ',';
    const std::vector<double> changed = Globals();
    ASSERT_EQ(changed.size(), StartValues.size());
    // Each value must really differ before the reset, or a reset that skipped that global would
    // still pass the final comparison.
    for (std::size_t i = 0; i < changed.size(); ++i) {
        ASSERT_NE(changed[i], StartValues[i]) << "value " << i << " was not changed for the test";
    }

    ResetProgramState();
    // The whole snapshot must equal the one taken at static initialisation, element by element.
    EXPECT_EQ(Globals(), StartValues);
}

} // namespace
