#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where the client area of a window goes so that the whole window, its frame included, lies at
// the centre of `area` (an odd pixel left over goes to the right and below).
QPoint CentredClientTopLeft(const QRect& area, const QSize& client, const QMargins& frame);

// Places `window` at the centre of its screen's available area when it is first shown, frame
// included. The window manager frames a window only once it is mapped, so its frame is not
// known at the first showing: the window is placed with the frame of the last framed window of
// the program (none at first) and placed again once its own frame, or its final size, is known.
void CentreOnScreenWhenShown(QWidget& window);
