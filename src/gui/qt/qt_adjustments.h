#pragma once

#include "core/forms/form_table.h"

#include <span>

// Where the Qt windows depart from a table on purpose, so that the builder reproduces the
// windows to the pixel. The tables stay as the windows were drawn; these rows say what Qt does
// differently, and why. The Qt windows draw with Liberation Sans at 8 points (Arial's widths;
// "MS Sans Serif" does not exist here). Where neither it nor a stand-in of the same widths is
// installed, the desktop's sans takes its place and may be wider: the rows that let a caption
// grow only act then, and never past the room the table leaves the control (QtWidthWithin).

enum class Adjustment {
    // The window's font: the forms' font (Liberation Sans or a font of the same widths, else the
    // desktop's sans) at `a` points instead of the table's.
    FormFont,
    // The control grows to the right to the width its caption needs, within its room.
    FitWidth,
    // A word-wrapped label keeps its height: it grows to the right within its room, and if its
    // text still needs more lines than fit, its font steps down by half points (not below 6
    // points).
    FitWrapped,
    // The label grows to the width its caption needs, at least its table width; it moves to the
    // left as far as needed so that its right edge stays at or left of the control beside it.
    GrowLeft,
    // The label's text sits at the top of its box, as the table's labels draw it (the toolkit
    // would centre it vertically).
    AlignTop,
    // A filled edit shows its text from the start, not from the end.
    ShowTextFromStart,
};

struct AdjustmentRow {
    const char* control; // given name of the control, or of the window for window-wide rows
    Adjustment what;
    int a = 0;
};

// The Qt windows' departures from a table (empty for a table it does not know).
std::span<const AdjustmentRow> QtAdjustments(const FormTable& table);

// How wide a control may grow in the room the table leaves it to its right: it keeps 4 pixels
// from the control beside it; from its parent's edge a word-wrapped label keeps 4 pixels too,
// anything else 2 from a group box's frame and none from the window's edge. An auto-sized label
// grows no wider than this; a longer text shows cut, with an ellipsis.
int QtWidthWithin(const FormTable& table, const ControlRow& control);
