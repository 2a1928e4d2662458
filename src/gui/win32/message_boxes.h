#pragma once

#include "core/forms/form_view.h"

#include <string>

// The program's message boxes (MessageBoxA, no owner, task-modal: every window of the program
// waits for the answer, and timer events go on). A box that MessageSeam answers
// (core/forms/message_seam.h) is not shown.
MessageAnswer ShowMessageBox(const Message& message);
// How many boxes have been shown on the screen so far (answers of the seam not counted): a
// handler that showed one ran the box's own message loop meanwhile.
unsigned ShownMessageBoxes();
// The general error report (ErrorReportMessage).
void ReportError(const std::string& text);
