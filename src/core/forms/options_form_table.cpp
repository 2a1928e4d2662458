/*
 * Declares the Misc options dialog as a constant table that OptionsFormTable builds once. It holds
 * a row of three buttons at top 112, a group box with the readout-interval track bar and its
 * label, and two check boxes between the box and the buttons.
 */
#include "core/forms/form_table.h"

#include <array>

// "Misc options": the readout interval on a track bar of twelve 5-second steps, the two option
// boxes, and OK, Cancel and Apply.
namespace {

using enum ControlKind;

// Every button shares top 112 and DialogButton's remaining fields. Lefts 20, 96 and 172 space the
// buttons 76 apart.
constexpr ControlRow button(const char* name, const char* caption, int left, int tab,
                            unsigned flags, const char* handler) {
    return DialogButton(name, caption, left, 112, tab, flags, handler);
}

// These check boxes name no parent, so they sit on the dialog itself at left 56, below the group
// box's bottom at 69: tops 72 and 92.
constexpr ControlRow check(const char* name, const char* caption, int top, int width, int tab,
                           const char* handler) {
    return {.kind = CheckBox,
            .name = name,
            .left = 56,
            .top = top,
            .width = width,
            .height = 17,
            .caption = caption,
            .tabOrder = tab,
            .handler = handler};
}

// Apply starts Disabled. The track bar runs from 1 to 12 in steps of 1, starting at 1. The label's
// caption is its own name until its text is set.
constexpr auto Controls = std::to_array<ControlRow>({
    button("btnOK", "OK", 20, 0, IsDefault, "btnOKClick"),
    button("btnCancel", "Cancel", 96, 1, IsCancel, "btnCancelClick"),
    button("btnApply", "Apply", 172, 2, Disabled, "btnApplyClick"),
    {.kind = GroupBox,
     .name = "GroupBox1",
     .left = 4,
     .top = 0,
     .width = 241,
     .height = 69,
     .caption = "Readout interval",
     .tabOrder = 3},
    {.kind = TrackBar,
     .name = "trbTimeMess",
     .parent = "GroupBox1",
     .left = 4,
     .top = 20,
     .width = 233,
     .height = 17,
     .tabOrder = 0,
     .flags = Horizontal | TicksBelow,
     .minimum = 1,
     .maximum = 12,
     .position = 1,
     .step = 1,
     .thumbLength = 12,
     .handler = "trbTimeMessChange"},
    {.kind = Label,
     .name = "lblTimeMess",
     .parent = "GroupBox1",
     .left = 11,
     .top = 44,
     .caption = "lblTimeMess",
     .flags = AutoSize},
    check("cbxMini", "Start minimized", 72, 97, 4, "cbxMiniClick"),
    check("cbxShowWarning", "Show warning on exit", 92, 141, 5, "cbxShowWarningClick"),
});

} // namespace

// The Dialog border and titleButtons 0 give a fixed-size window with no title buttons.
const FormTable& OptionsFormTable() {
    static const FormTable table{
        .window = {.name = "frmOptions",
                   .className = "TfrmOptions",
                   .caption = "Misc options",
                   .sizeOf = SizeOf::Client,
                   .width = 248,
                   .height = 138,
                   .border = BorderStyle::Dialog,
                   .titleButtons = 0},
        .controls = Controls,
    };
    return table;
}
