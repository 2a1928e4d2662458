/*
 * Describes the "Calibrate sensors" dialog as a constant table that KaliFormTable hands to a
 * toolkit builder and to the tab and stacking walks. Small constexpr helpers fill the repeated
 * rows: each sensor group with its raw-reading label and tick box, and the Calibrate group's edits
 * and point buttons. Each helper row differs only in name, parent, position and tab place. The
 * rows are in creation order, each group before the controls it parents. With these tab places,
 * Tab walks Finish, sensors 1 to 3, the Calibrate group (buttons low to high, then edits high to
 * low), sensor 4, then Cancel.
 */
#include "core/forms/form_table.h"

#include <array>

// "Calibrate sensors": one group per channel on the left (raw reading, a box to tick it for the
// solve), the three points in the "Calibrate" group on the right, high at the top and low at
// the bottom, each edit to the left of its button.
namespace {

using enum ControlKind;

// The tab argument is the group's place among the window's own controls. Tab skips the group box
// itself and enters its children at that place.
constexpr ControlRow group(const char* name, const char* caption, int left, int top, int width,
                           int height, int tab) {
    return {.kind = GroupBox,
            .name = name,
            .left = left,
            .top = top,
            .width = width,
            .height = height,
            .caption = caption,
            .tabOrder = tab};
}

// An auto-sized label with no given size. RoomRightOf counts it as one line of the 11-pixel font,
// so its room ends at the tick box, 124 - 8 = 116 pixels from its left edge.
constexpr ControlRow raw(const char* name, const char* parent) {
    return {.kind = Label, .name = name, .parent = parent, .left = 8, .top = 20, .flags = AutoSize};
}

// Tab place 0 is counted within its own group, where the box is the only child that takes the
// focus. The box has no caption beside its 17-pixel square.
constexpr ControlRow tick(const char* name, const char* parent) {
    return {.kind = CheckBox,
            .name = name,
            .parent = parent,
            .left = 124,
            .top = 20,
            .width = 17,
            .height = 17,
            .tabOrder = 0};
}

// Every edit sits in the Calibrate group at its left edge and is 33 pixels wide, so it ends at 41,
// left of its button at 56 on the same top.
constexpr ControlRow edit(const char* name, int top, int tab, const char* handler) {
    return {.kind = Edit,
            .name = name,
            .parent = "GroupBox4",
            .left = 8,
            .top = top,
            .width = 33,
            .height = 21,
            .tabOrder = tab,
            .handler = handler};
}

// Bold from creation. The presenter clears the bold once a point's reading is taken and sets it
// again whenever that point's temperature text changes.
constexpr ControlRow point(const char* name, const char* caption, int top, int tab,
                           const char* handler) {
    return {.kind = Button,
            .name = name,
            .parent = "GroupBox4",
            .left = 56,
            .top = top,
            .width = 61,
            .height = 21,
            .caption = caption,
            .tabOrder = tab,
            .flags = Bold,
            .handler = handler};
}

constexpr auto Controls = std::to_array<ControlRow>({
    {.kind = Label,
     .name = "Label3",
     .left = 4,
     .top = 4,
     .width = 104,
     .height = 26,
     .caption = "Please choose which sensors to calibrate:",
     .flags = WordWrap | AutoSize},

    group("GroupBox1", "Sensor 1", 4, 36, 149, 53, 1),
    raw("lblR1", "GroupBox1"),
    tick("cbx1", "GroupBox1"),
    group("GroupBox2", "Sensor 2", 4, 92, 149, 53, 2),
    raw("lblR2", "GroupBox2"),
    tick("cbx2", "GroupBox2"),
    group("GroupBox3", "Sensor 3", 4, 148, 149, 53, 3),
    raw("lblR3", "GroupBox3"),
    tick("cbx3", "GroupBox3"),
    group("GroupBox5", "Sensor 4", 4, 204, 149, 53, 5),
    raw("lblR4", "GroupBox5"),
    tick("cbx4", "GroupBox5"),

    group("GroupBox4", "Calibrate", 160, 4, 129, 253, 4),
    {.kind = Label,
     .name = "Label2",
     .parent = "GroupBox4",
     .left = 4,
     .top = 19,
     .width = 121,
     .height = 110,
     .caption = "Tie the sensors together, bring them to a low, defined temperature. Enter the "
                "value near \"low\" and press the button. Then repeat for medium and high. "
                "(Please see web page for details)",
     .flags = WordWrap},
    edit("edtThigh", 136, 3, "edtThighChange"),
    point("btnThigh", "high", 136, 2, "btnThighClick"),
    edit("edtTmid", 176, 4, "edtTmidChange"),
    point("btnTmid", "medium", 176, 1, "btnTmidClick"),
    edit("edtTlow", 216, 5, "edtTlowChange"),
    point("btnTlow", "low", 216, 0, "btnTlowClick"),

    {.kind = Button,
     .name = "btnOK",
     .left = 68,
     .top = 260,
     .width = 147,
     .height = 25,
     .caption = "Finish calibration",
     .tabOrder = 0,
     .handler = "btnOKClick"},
    // Cancel, not Finish, answers Enter; no button answers Escape. Closing the dialog is
    // cancelling it.
    {.kind = Button,
     .name = "btnCancel",
     .left = 216,
     .top = 260,
     .width = 75,
     .height = 25,
     .caption = "Cancel",
     .tabOrder = 6,
     .flags = IsDefault | AnswersClose,
     .handler = "btnCancelClick"},

    // Refreshes the raw readings for as long as the dialog exists.
    {.kind = Timer, .name = "tmrR", .flags = Running, .interval = 2000, .handler = "tmrRTimer"},
});

} // namespace

// Built once, on the first call, as a function-local static and returned by reference; its span
// refers to Controls, which lives for the whole program. The 291 by 285 client size matches
// Cancel's right edge (216 + 75) and the bottom buttons' lower edge (260 + 25).
const FormTable& KaliFormTable() {
    static const FormTable table{
        .window = {.name = "frmKali",
                   .className = "TfrmKali",
                   .caption = "Calibrate sensors",
                   .sizeOf = SizeOf::Client,
                   .width = 291,
                   .height = 285,
                   .border = BorderStyle::Dialog,
                   .titleButtons = 0},
        .controls = Controls,
    };
    return table;
}
