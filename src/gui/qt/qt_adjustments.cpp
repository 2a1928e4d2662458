#include "gui/qt/qt_adjustments.h"

#include <algorithm>
#include <array>

namespace {

using enum Adjustment;

constexpr auto MainRows = std::to_array<AdjustmentRow>({
    {"frmMain", FormFont, 8},
    // 65 wide as drawn, which "Sensor 1" fits in the forms' font; a wider stand-in may take the
    // room up to the group box's frame.
    {"cbxActive1", FitWidth},
    {"cbxActive2", FitWidth},
    {"cbxActive3", FitWidth},
    {"cbxActive4", FitWidth},
});

constexpr auto KaliRows = std::to_array<AdjustmentRow>({
    {"frmKali", FormFont, 8},
    // The prompt may take the room up to the "Calibrate" group.
    {"Label3", FitWrapped},
    // The instructions keep their margin from the frame of their group.
    {"Label2", FitWrapped},
    {"Label2", AlignTop},
});

constexpr auto CoefRows = std::to_array<AdjustmentRow>({
    {"frmCoef", FormFont, 8},
    // "a=", "b=", "c=" never run under their edits.
    {"Label1", GrowLeft},
    {"Label2", GrowLeft},
    {"Label3", GrowLeft},
    {"Label4", GrowLeft},
    {"Label5", GrowLeft},
    {"Label6", GrowLeft},
    {"Label7", GrowLeft},
    {"Label8", GrowLeft},
    {"Label9", GrowLeft},
    {"Label10", GrowLeft},
    {"Label11", GrowLeft},
    {"Label12", GrowLeft},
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
    // The boxes may grow to the dialog's right edge.
    {"cbxMini", FitWidth},
    {"cbxShowWarning", FitWidth},
});

// What a grown control keeps clear of.
constexpr int ControlGap = 4;
constexpr int BoxFrame = 2;
constexpr int WrappedEdgeGap = 4;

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

int QtWidthWithin(const FormTable& table, const ControlRow& control) {
    const RoomToTheRight room = RoomRightOf(table, control);
    int edgeGap = room.edgeIsGroupBox ? BoxFrame : 0;
    if ((control.flags & WordWrap) != 0u) {
        edgeGap = WrappedEdgeGap;
    }
    int width = room.toEdge - edgeGap;
    if (room.toControl) {
        width = std::min(width, *room.toControl - ControlGap);
    }
    return width;
}
