#pragma once

#include "gui/qt/qt_form.h"

#include <QDialog>

// A dialog built from its table; its controls are the presenter's view and send it every event.
// Escape and the close box act as the table's cancel button; without one that answers Escape,
// Escape does nothing.
class TableDialog : public QDialog {
    Q_OBJECT
public:
    TableDialog(const FormTable& table, QWidget* parent);

    // The dialog's controls as its presenter sees them; their events go to view().events, and
    // the view's close() ends the modal run (finish).
    QtForm<>& view() { return m_view; }

    // Ends the modal run: rejected when the cancel button's handler closes it, else accepted.
    void finish();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const FormTable& m_table;
    QtForm<> m_view;
};
