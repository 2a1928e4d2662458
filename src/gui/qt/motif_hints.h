#pragma once

// The Motif window-manager hints (_MOTIF_WM_HINTS) of a window whose title bar has no buttons.
//
// For such a window Qt writes a hint that names the functions the window manager may offer and
// leaves its decorations field out. Window managers then draw what they please: a window menu
// and a shade button (xfwm4), or minimize, maximize and close (Openbox), on dialogs that must
// have a fixed border, a title and nothing else. The hint below names the decorations too.

#include "core/forms/form_table.h"

#include <array>
#include <cstdint>
#include <optional>

class QWidget;

// The five words of the hint as the window manager reads them (flags, functions, decorations,
// input mode, status), for a window whose table gives a fixed border and no title-bar buttons;
// none for every other window, whose hint Qt writes as it should be.
std::optional<std::array<std::uint32_t, 5>> MotifHintsFor(const WindowRow& window);

// Writes that hint on the window each time it is about to be shown (on X11; elsewhere there are
// no such hints), after Qt has written its own.
void KeepMotifHints(QWidget& window, const WindowRow& row);
