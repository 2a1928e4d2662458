#pragma once

#include "core/forms/form_table.h"

#include <span>

// Where a toolkit's window departs from the table on purpose, so that its builder reproduces
// the windows to the pixel. The tables stay as the windows were drawn; these rows say what one
// toolkit does differently, and why. The Qt windows draw with Liberation Sans at 8 points
// (Arial's widths; "MS Sans Serif" does not exist there). Where neither it nor a stand-in of the
// same widths is installed, the desktop's sans takes its place and may be wider: the rows that
// let a caption grow only act then.

enum class Adjustment {
    // The window's font: the forms' font (Liberation Sans or a font of the same widths, else the
    // desktop's sans) at `a` points instead of the table's.
    FormFont,
    // The window's client area is `a` x `b` (a table that gives the outer size measured it
    // with the frame of the desktop the windows were drawn for).
    ClientSize,
    // The control is `a` pixels wide instead of the table's width.
    Width,
    // The control grows to the right to the width its caption needs, never beyond `a` pixels.
    FitWidth,
    // A word-wrapped label keeps its height: it grows to the right up to `a` pixels wide, and
    // if its text still needs more lines than fit, its font steps down by half points (not
    // below 6 points).
    FitWrapped,
    // The label grows to the width its caption needs, at least its table width; it moves to the
    // left as far as needed so that its right edge stays at or left of `a`.
    GrowLeftTo,
    // The label's text sits at the top of its box, as the table's labels draw it (the toolkit
    // would centre it vertically).
    AlignTop,
    // A filled edit shows its text from the start, not from the end.
    ShowTextFromStart,
    // An auto-sized label grows no wider than `a` pixels (by default it may reach the right
    // edge of its parent less a two-pixel frame); a longer text shows cut, with an ellipsis.
    MaxWidth,
};

struct AdjustmentRow {
    const char* control; // given name of the control, or of the window for window-wide rows
    Adjustment what;
    int a = 0;
    int b = 0;
};

// The Qt windows' departures from a table (empty for a table it does not know).
std::span<const AdjustmentRow> QtAdjustments(const FormTable& table);
