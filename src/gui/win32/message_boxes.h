#pragma once

#include "core/forms/form_view.h"

#include <windows.h>

#include <string>

// The program's message boxes (MessageBoxA; timer events go on while one is open). A box is
// owned by the window it is about when that window can take the activation back (shown and
// enabled), else by the window of the program that is active (the dialog in front of it): the
// owner waits for the answer and is active again afterwards, with its focused control. With
// neither (no window shown yet) the box is task-modal: every window of the program waits. A box
// that MessageSeam answers (core/forms/message_seam.h) is not shown.
MessageAnswer ShowMessageBox(const Message& message, HWND about = nullptr);
// How many boxes have been shown on the screen so far (answers of the seam not counted): a
// handler that showed one ran the box's own message loop meanwhile.
unsigned ShownMessageBoxes();
// The general error report (ErrorReportMessage), about a window as above.
void ReportError(const std::string& text, HWND about = nullptr);
// The window that owns a box about `about`, or null for a task-modal box.
HWND MessageBoxOwner(HWND about);
