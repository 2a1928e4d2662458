/*
 * Describes the Coefficients dialog as constant data: constexpr helpers fill ControlRow entries
 * with the geometry shared by groups, labels, edits and buttons. Controls lists those entries with
 * their parents, captions, tab orders and handlers, and CoefFormTable pairs the list with the
 * window settings.
 */
#include "core/forms/form_table.h"

#include <array>

// "Coefficients": a group per channel, two by two, each with the edits of a, b and c beside
// their labels; OK, Cancel and Apply below.
namespace {

using enum ControlKind;

// Each group is 153 by 93; lefts 0 and 156 and tops 0 and 96 set the four in a two-by-two grid
// with 3-pixel gaps.
constexpr ControlRow group(const char* name, const char* caption, int left, int top, int tab) {
    return {.kind = GroupBox,
            .name = name,
            .left = left,
            .top = top,
            .width = 153,
            .height = 93,
            .caption = caption,
            .tabOrder = tab};
}

// Label tops 20, 44 and 68 sit 4 below their edits' 16, 40 and 64; left 8 plus width 12 leaves a
// 4-pixel gap before the edits at 24.
constexpr ControlRow label(const char* name, const char* parent, int top, const char* caption) {
    return {.kind = Label,
            .name = name,
            .parent = parent,
            .left = 8,
            .top = top,
            .width = 12,
            .height = 13,
            .caption = caption,
            .flags = AutoSize};
}

// All twelve edits share the one change handler. Their design texts are their own names;
// creation always replaces them.
constexpr ControlRow edit(const char* name, const char* parent, int top, int tab) {
    // Tab orders 0 to 2 count within the edit's own group; left 24 plus width 121 ends the edit at
    // 145, 8 short of the group's width.
    return {.kind = Edit,
            .name = name,
            .parent = parent,
            .left = 24,
            .top = top,
            .width = 121,
            .height = 21,
            .caption = name,
            .tabOrder = tab,
            .handler = "edtA1Change"};
}

// Top 192 sits 3 below the lower groups' bottom at 189, and the lefts step by 76. Form tab orders
// 1 to 3 come after the first group and before groups 2 to 4.
constexpr ControlRow button(const char* name, const char* caption, int left, int tab,
                            unsigned flags, const char* handler) {
    return DialogButton(name, caption, left, 192, tab, flags, handler);
}

constexpr auto Controls = std::to_array<ControlRow>({
    group("GroupBox1", "Sensor 1", 0, 0, 0),
    label("Label1", "GroupBox1", 20, "a="),
    label("Label2", "GroupBox1", 44, "b="),
    label("Label3", "GroupBox1", 68, "c="),
    edit("edtA1", "GroupBox1", 16, 0),
    edit("edtB1", "GroupBox1", 40, 1),
    edit("edtC1", "GroupBox1", 64, 2),

    group("GroupBox2", "Sensor 2", 156, 0, 4),
    label("Label4", "GroupBox2", 20, "a="),
    label("Label5", "GroupBox2", 44, "b="),
    label("Label6", "GroupBox2", 68, "c="),
    edit("edtA2", "GroupBox2", 16, 0),
    edit("edtB2", "GroupBox2", 40, 1),
    edit("edtC2", "GroupBox2", 64, 2),

    group("GroupBox3", "Sensor 3", 0, 96, 5),
    label("Label7", "GroupBox3", 20, "a="),
    label("Label8", "GroupBox3", 44, "b="),
    label("Label9", "GroupBox3", 68, "c="),
    edit("edtA3", "GroupBox3", 16, 0),
    edit("edtB3", "GroupBox3", 40, 1),
    edit("edtC3", "GroupBox3", 64, 2),

    group("GroupBox4", "Sensor 4", 156, 96, 6),
    label("Label10", "GroupBox4", 20, "a="),
    label("Label11", "GroupBox4", 44, "b="),
    label("Label12", "GroupBox4", 68, "c="),
    edit("edtA4", "GroupBox4", 16, 0),
    edit("edtB4", "GroupBox4", 40, 1),
    edit("edtC4", "GroupBox4", 64, 2),

    button("btnOK", "OK", 80, 1, IsDefault, "btnOKClick"),
    button("btnCancel", "Cancel", 156, 2, IsCancel, "btnCancelClick"),
    button("btnApply", "Apply", 232, 3, Disabled, "btnApplyClick"),
});

} // namespace

// The table is built once, on the first call, as a function-local static and returned by
// reference, so every caller shares it.
const FormTable& CoefFormTable() {
    static const FormTable table{
        .window = {.name = "frmCoef",
                   .className = "TfrmCoef",
                   .caption = "Coefficients",
                   .sizeOf = SizeOf::Outer,
                   .width = 319,
                   .height = 245,
                   .border = BorderStyle::Sizeable,
                   .titleButtons = SystemMenu | MinimizeBox | MaximizeBox},
        .controls = Controls,
    };
    return table;
}
