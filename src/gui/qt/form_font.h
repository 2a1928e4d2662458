#pragma once

#include <QFont>
#include <QStringList>

// The forms are laid out in pixels for an 8-point sans of the width of Arial and the old
// 8-point dialog font. Liberation Sans (Debian's fonts-liberation2 and fonts-liberation) has
// Arial's widths glyph for glyph, and Arimo is the same design under another name; with either,
// the numbers the program shows fit the controls they were laid out for.
QStringList FormFontFamilies();

// The forms' font: the first of `families` that the font system really has, at 8 points.
// When it has none of them, the desktop's own sans at 8 points; the forms then cut long texts
// at their end and offer the whole text as a tool tip.
QFont FormFontFrom(const QStringList& families);

// FormFontFrom(FormFontFamilies()), looked up once.
QFont FormFont();

// Makes the forms' font the application's, so that menus, message boxes and tool tips match
// the windows.
void UseFormFont();
