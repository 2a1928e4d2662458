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
// tests answer boxes instead of the user, and while a test asks for it, the messages asked for
// are kept in order (the shipped program keeps none).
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
// From now until Reset, every message asked for is kept for Asked().
void Record();
// Every message asked for since Record, in order, shown or answered.
const std::vector<Message>& Asked();
// No queued answers, no hook, nothing kept and no recording.
void Reset();

} // namespace MessageSeam
