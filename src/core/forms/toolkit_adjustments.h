#pragma once

#include "core/forms/form_table.h"

#include <span>

// Where a toolkit's window departs from the table on purpose, so that its builder reproduces
// the windows to the pixel. The tables stay as the windows were drawn; these rows say what one
// toolkit does differently, and why. The Qt windows draw with the desktop's own sans at
// 8 points, since "MS Sans Serif" does not exist there; DejaVu Sans, its usual stand-in, is
// wider, so some captions need more room than the drawing gave them.

enum class Adjustment {
    // The window's font: the desktop's general font at `a` points instead of the table's.
    DesktopFont,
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
};

struct AdjustmentRow {
    const char* control; // given name of the control, or of the window for window-wide rows
    Adjustment what;
    int a = 0;
    int b = 0;
};

// The Qt windows' departures from a table (empty for a table it does not know).
std::span<const AdjustmentRow> QtAdjustments(const FormTable& table);
