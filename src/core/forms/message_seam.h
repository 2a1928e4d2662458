#pragma once

#include "core/forms/form_view.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The general error report: titled with the application title, the error's text, the stop icon
// and OK.
Message ErrorReportMessage(const std::string& text);

// Every message box of the program passes here before its toolkit shows it, on both toolkits:
// the messages asked for are kept in order, and tests answer boxes instead of the user.
namespace MessageSeam {

// Notes the message as asked for and gives the answer prepared for it, if any: the toolkit
// shows no box then.
std::optional<MessageAnswer> Ask(const Message& message);
// The next box asked for is answered with `answer` at once; several answers are taken in the
// order given.
void AnswerNext(MessageAnswer answer);
// How many answers of AnswerNext are still waiting for their box.
std::size_t AnswersLeft();
// Called with every message asked for, before it is shown or answered.
void OnAsked(std::function<void(const Message&)> hook);
// Every message asked for since the last Reset, in order, shown or answered.
const std::vector<Message>& Asked();
// No queued answers, no hook, nothing asked.
void Reset();

} // namespace MessageSeam
