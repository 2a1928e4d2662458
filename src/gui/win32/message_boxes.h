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
    // How many boxes have been shown on the screen so far (queued answers not counted): a
    // handler that showed one ran the box's own message loop meanwhile.
    unsigned shown = 0;
};

MessageBoxes& ProgramMessageBoxes();

MessageAnswer ShowMessageBox(const Message& message);
// The general error report: titled with the application title, the error's text, the stop icon
// and OK.
void ReportError(const std::string& text);
