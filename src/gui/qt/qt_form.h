#pragma once

#include "core/forms/form_view.h"
#include "gui/qt/form_builder.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;
class WindowTimer;

// A window's controls, built from its table into the window, as the presenter sees them: the
// view itself. Controls are addressed by their given names; every setter is silent. The user's
// events go to `events` by given name (a change a setter causes goes nowhere); message boxes
// and the error report are the program's own. Asking for a name the window does not have, or
// for something the control's kind cannot do, is an error of the program: std::logic_error.
//
// View is IFormView for a dialog, whose close() is `closer`; the main window adds the rest of
// its interface in a class of its own derived from this one.
template <class View = IFormView> class QtForm : public View {
public:
    // Window: the dialog (a QWidget) or the main window (a QMainWindow) the controls go into.
    template <class Window>
    QtForm(const FormTable& table, Window& window) : QtForm(BuildForm(table, window), table) {}
    ~QtForm() override = default;
    QtForm(const QtForm&) = delete;
    QtForm& operator=(const QtForm&) = delete;

    const BuiltForm& form() const { return m_form; }
    QWidget* control(std::string_view name) const;
    WindowTimer& timer(std::string_view name) const;

    // Runs the named control's event as the user's: `events` gets it, and handling() names the
    // control until it returns. Nothing without `events`.
    void userEvent(std::string_view name);
    // The control whose event is being handled now; "" between events.
    const std::string& handling() const { return m_handling; }

    std::function<void(std::string_view control)> events;
    // What close() does: a dialog ends its modal run.
    std::function<void()> closer;

    std::string text(std::string_view name) const override;
    void setText(std::string_view name, std::string_view text) override;
    bool checked(std::string_view name) const override;
    void setChecked(std::string_view name, bool on) override;
    bool enabled(std::string_view name) const override;
    void setEnabled(std::string_view name, bool on) override;
    void setBold(std::string_view name, bool bold) override;
    int position(std::string_view name) const override;
    void setPosition(std::string_view name, int position) override;
    void setFocus(std::string_view name) override;
    MessageAnswer showMessage(const Message& message) override;
    void reportError(const std::string& text) override;
    void close() override;

private:
    QtForm(BuiltForm form, const FormTable& table);

    BuiltForm m_form;
    bool m_muted = false; // while a setter changes a control
    std::string m_handling;
};
