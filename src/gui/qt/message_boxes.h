#pragma once

#include "core/forms/form_view.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMessageBox;

// Every message box of the program comes up here: no owner (centred on the screen), the given
// title, text, buttons (OK is the default button) and icon. Returns when it is answered; timer
// events go on meanwhile. objectName names the box for those that look for it.
MessageAnswer ShowMessageBox(const Message& message, const QString& objectName = {});

// What tests use instead of waiting for a box to come up and clicking it.
namespace MessageBoxSeam {

// The next box that comes up is not shown: it is answered with `answer` at once. Several
// answers are taken in the order given.
void AnswerNext(MessageAnswer answer);
// While set, every box without an answer of its own from AnswerNext is answered with this one,
// without being shown.
void AnswerAll(std::optional<MessageAnswer> answer);
// Called with each box that really comes up, once it is on the screen (to look at it and
// answer it as the user would).
void OnShown(std::function<void(QMessageBox&)> hook);
// Called with every message asked for, before it is shown or answered.
void OnAsked(std::function<void(const Message&)> hook);
// Every message asked for since the last Reset, in order, shown or answered.
const std::vector<Message>& Asked();
// No queued answers, no standing answer, no hooks, nothing asked.
void Reset();

} // namespace MessageBoxSeam
