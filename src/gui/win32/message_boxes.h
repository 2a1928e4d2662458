#pragma once

#include "core/forms/form_view.h"

#include <deque>
#include <string>
#include <vector>

// The program's message boxes (MessageBoxA, no owner, task-modal: every window of the program
// waits for the answer, and timer events go on). Tests queue the next answers instead: a box
// with a queued answer is not shown, and what it would have said is kept in `answered`.
struct MessageBoxes {
    std::deque<MessageAnswer> nextAnswers;
    std::vector<Message> answered;
};

MessageBoxes& ProgramMessageBoxes();

MessageAnswer ShowMessageBox(const Message& message);
// The general error report: titled with the application title, the error's text, the stop icon
// and OK.
void ReportError(const std::string& text);
