#include "core/forms/toolkit_adjustments.h"

#include <array>

namespace {

using enum Adjustment;

constexpr auto MainRows = std::to_array<AdjustmentRow>({
    {"frmMain", FormFont, 8},
    // 65 wide as drawn, which "Sensor 1" fits in the forms' font; a wider stand-in may take the
    // room up to the group box's frame.
    {"cbxActive1", FitWidth, 71},
    {"cbxActive2", FitWidth, 71},
    {"cbxActive3", FitWidth, 71},
    {"cbxActive4", FitWidth, 71},
});

constexpr auto KaliRows = std::to_array<AdjustmentRow>({
    {"frmKali", FormFont, 8},
    // Room to the right of the prompt reaches the "Calibrate" group at 160.
    {"Label3", FitWrapped, 152},
    // The instructions have no room beside them: they keep their width.
    {"Label2", FitWrapped, 121},
    {"Label2", AlignTop},
    // A reading keeps clear of the box to its right at 124.
    {"lblR1", MaxWidth, 112},
    {"lblR2", MaxWidth, 112},
    {"lblR3", MaxWidth, 112},
    {"lblR4", MaxWidth, 112},
});

constexpr auto CoefRows = std::to_array<AdjustmentRow>({
    {"frmCoef", FormFont, 8},
    // 319 x 245 with the sizeable frame the dialog was drawn with (4-pixel borders, a 19-pixel
    // caption): the controls need the client area that leaves.
    {"frmCoef", ClientSize, 311, 218},
    // "a=", "b=", "c=" never run under their edits at 24.
    {"Label1", GrowLeftTo, 24},
    {"Label2", GrowLeftTo, 24},
    {"Label3", GrowLeftTo, 24},
    {"Label4", GrowLeftTo, 24},
    {"Label5", GrowLeftTo, 24},
    {"Label6", GrowLeftTo, 24},
    {"Label7", GrowLeftTo, 24},
    {"Label8", GrowLeftTo, 24},
    {"Label9", GrowLeftTo, 24},
    {"Label10", GrowLeftTo, 24},
    {"Label11", GrowLeftTo, 24},
    {"Label12", GrowLeftTo, 24},
    // A 15-digit coefficient is longer than its edit; left at its end, the edit would show a
    // tail such as "0112345678901234" that reads as another number.
    {"edtA1", ShowTextFromStart},
    {"edtB1", ShowTextFromStart},
    {"edtC1", ShowTextFromStart},
    {"edtA2", ShowTextFromStart},
    {"edtB2", ShowTextFromStart},
    {"edtC2", ShowTextFromStart},
    {"edtA3", ShowTextFromStart},
    {"edtB3", ShowTextFromStart},
    {"edtC3", ShowTextFromStart},
    {"edtA4", ShowTextFromStart},
    {"edtB4", ShowTextFromStart},
    {"edtC4", ShowTextFromStart},
});

constexpr auto OptionsRows = std::to_array<AdjustmentRow>({
    {"frmOptions", FormFont, 8},
    // The boxes may grow to the dialog's right edge (248 - 56).
    {"cbxMini", FitWidth, 192},
    {"cbxShowWarning", FitWidth, 192},
});

} // namespace

std::span<const AdjustmentRow> QtAdjustments(const FormTable& table) {
    if (&table == &MainFormTable()) {
        return MainRows;
    }
    if (&table == &KaliFormTable()) {
        return KaliRows;
    }
    if (&table == &CoefFormTable()) {
        return CoefRows;
    }
    if (&table == &OptionsFormTable()) {
        return OptionsRows;
    }
    return {};
}
