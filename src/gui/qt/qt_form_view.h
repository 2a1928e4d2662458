#pragma once

#include "core/forms/form_view.h"
#include "gui/qt/form_builder.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

// The controls of a built window as the presenter addresses them: by given name, with setters
// that run no handler.
class FormControls {
public:
    FormControls() = default;
    explicit FormControls(BuiltForm form) : m_form(std::move(form)) {}

    const BuiltForm& form() const { return m_form; }
    // The control with this given name; an unknown name is an error of the program.
    QWidget* control(std::string_view name) const;

    std::string text(std::string_view name) const;
    void setText(std::string_view name, std::string_view text);
    bool checked(std::string_view name) const;
    void setChecked(std::string_view name, bool on);
    bool enabled(std::string_view name) const;
    void setEnabled(std::string_view name, bool on);
    void setBold(std::string_view name, bool bold);
    int position(std::string_view name) const;
    void setPosition(std::string_view name, int position);
    void setFocus(std::string_view name);

    // Connects the controls' events to `event`; an event a setter causes is not passed on.
    void forwardEvents(const FormTable& table, std::function<void(std::string_view)> event);

private:
    BuiltForm m_form;
    bool m_muted = false;
};

// IFormView (or an interface derived from it) over FormControls, with the program's message
// boxes and error report. The window supplies close() and whatever its interface adds.
template <class Interface> class QtFormView : public Interface {
public:
    std::string text(std::string_view c) const override { return m_controls.text(c); }
    void setText(std::string_view c, std::string_view t) override { m_controls.setText(c, t); }
    bool checked(std::string_view c) const override { return m_controls.checked(c); }
    void setChecked(std::string_view c, bool on) override { m_controls.setChecked(c, on); }
    bool enabled(std::string_view c) const override { return m_controls.enabled(c); }
    void setEnabled(std::string_view c, bool on) override { m_controls.setEnabled(c, on); }
    void setBold(std::string_view c, bool bold) override { m_controls.setBold(c, bold); }
    int position(std::string_view c) const override { return m_controls.position(c); }
    void setPosition(std::string_view c, int p) override { m_controls.setPosition(c, p); }
    void setFocus(std::string_view c) override { m_controls.setFocus(c); }
    MessageAnswer showMessage(const Message& message) override;
    void reportError(const std::string& text) override;

protected:
    FormControls m_controls;
};

// The two that go through the message-box seam, for every window alike.
MessageAnswer ShowFormMessage(const Message& message);
void ReportFormError(const std::string& text);

template <class Interface>
MessageAnswer QtFormView<Interface>::showMessage(const Message& message) {
    return ShowFormMessage(message);
}

template <class Interface> void QtFormView<Interface>::reportError(const std::string& text) {
    ReportFormError(text);
}
