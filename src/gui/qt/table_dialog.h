#pragma once

#include "gui/qt/qt_form_view.h"

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

// A dialog built from its table whose every event goes to its presenter. Escape and the close
// box act as the table's cancel button; without one that answers Escape, Escape does nothing.
class TableDialog : public QDialog {
    Q_OBJECT
public:
    TableDialog(const FormTable& table, QWidget* parent);

    IFormView& view() { return m_view; }

    // Ends the modal run: rejected when the cancel button's handler closes it, else accepted.
    void finish();
    void reject() override;

protected:
    // Forwards the controls' events to `event` from now on.
    void forwardEvents(std::function<void(std::string_view control)> event);
    void keyPressEvent(QKeyEvent* event) override;

private:
    class View : public QtFormView<IFormView> {
    public:
        View(TableDialog& dialog, BuiltForm form) : m_dialog(dialog) {
            m_controls = FormControls(std::move(form));
        }
        FormControls& controls() { return m_controls; }
        void close() override { m_dialog.finish(); }

    private:
        TableDialog& m_dialog;
    };

    const FormTable& m_table;
    View m_view;
    std::function<void(std::string_view)> m_event;
    // The control whose event is being handled now.
    std::string m_handling;
};
