#pragma once

#include "core/forms/form_table.h"

#include <string>
#include <string_view>

// What a presenter asks of its window. Controls are addressed by their given names (the rows of
// the window's table). Every setter is silent: it changes the control and runs no handler, on
// every toolkit alike; where a change made by the program must run a handler, the presenter
// runs it itself. Events of the user reach the presenter through its Event(name).
// Addressing a control the window does not have, or asking a control for what its kind cannot
// do (the text of a check box, the position of an edit), is an error of the program: every
// view throws std::logic_error (or an error derived from it) and leaves the control as it was.

enum class MessageButtons { Ok, OkCancel };
enum class MessageIcon { None, Stop };
// What closed a message box: one of its buttons, or its close box (or Escape without Cancel).
enum class MessageAnswer { Ok, Cancel, Closed };

struct Message {
    std::string title;
    std::string text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

class IFormView {
public:
    virtual ~IFormView() = default;

    // Label: its caption (an auto-sized label fits itself to it). Edit: its text.
    virtual std::string text(std::string_view control) const = 0;
    virtual void setText(std::string_view control, std::string_view text) = 0;
    // Check box.
    virtual bool checked(std::string_view control) const = 0;
    virtual void setChecked(std::string_view control, bool on) = 0;
    // Any control.
    virtual bool enabled(std::string_view control) const = 0;
    virtual void setEnabled(std::string_view control, bool on) = 0;
    // Button: caption in bold or normal type.
    virtual void setBold(std::string_view control, bool bold) = 0;
    // Up-down, track bar. A track bar reports the thumb's position while the user drags it.
    // A position outside the control's range is kept within it.
    virtual int position(std::string_view control) const = 0;
    virtual void setPosition(std::string_view control, int position) = 0;
    virtual void setFocus(std::string_view control) = 0;

    // Shows a message box (no owner: centred on the screen) and returns when it is answered.
    // Timer events go on meanwhile.
    virtual MessageAnswer showMessage(const Message& message) = 0;
    // The general error report: a box titled with the application title, the error's text, the
    // stop icon and OK. Returns when it is answered.
    virtual void reportError(const std::string& text) = 0;
    // Closes the window. A dialog's modal run ends; the main window takes its close path.
    virtual void close() = 0;
};

// Gives the focus to the first control in the window's tab order that can take it and is
// enabled now, as a dialog does when it opens; nothing when there is none.
inline void FocusFirstEnabled(const FormTable& table, IFormView& view) {
    for (const ControlRow* row : TabSequence(table)) {
        if (TakesFocus(row->kind) && view.enabled(row->name)) {
            view.setFocus(row->name);
            return;
        }
    }
}
