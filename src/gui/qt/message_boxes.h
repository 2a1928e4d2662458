#pragma once

#include "core/forms/form_view.h"

#include <QString>

#include <functional>

class QMessageBox;

// Every message box of the program comes up here: no owner (centred on the screen), the given
// title, text, buttons (OK is the default button) and icon. Returns when it is answered; timer
// events go on meanwhile. objectName names the box for those that look for it. A box that
// MessageSeam answers is not shown.
MessageAnswer ShowMessageBox(const Message& message, const QString& objectName = {});

// What tests use, beside the toolkit-free MessageSeam (core/forms/message_seam.h) that answers
// boxes and keeps what was asked.
namespace MessageBoxSeam {

// Called with each box that really comes up, once it is on the screen (to look at it and
// answer it as the user would).
void OnShown(std::function<void(QMessageBox&)> hook);
// No hook.
void Reset();

} // namespace MessageBoxSeam
