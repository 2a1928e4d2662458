/*
 * Runs a dialog built from its table: the view's close() ends the modal run through finish(), and
 * the close box and Escape are routed to the table's cancel button as a user event.
 */
#include "gui/qt/table_dialog.h"

#include "gui/qt/screen_centring.h"

#include <QKeyEvent>

TableDialog::TableDialog(const FormTable& table, QWidget* parent)
    : QDialog(parent), m_table(table), m_view(table, *this) {
    m_view.closer = [this] { finish(); };
    if (table.window.centred) {
        CentreOnScreenWhenShown(*this);
    }
}

void TableDialog::finish() {
    const std::string& cancel = m_view.form().cancelButton;
    // Rejected only while handling() names the cancel button, so a close from its handler counts
    // as cancel; with no cancel button every close accepts.
    done(!cancel.empty() && m_view.handling() == cancel ? QDialog::Rejected : QDialog::Accepted);
}

void TableDialog::reject() {
    const std::string& cancel = m_view.form().cancelButton;
    if (cancel.empty() || !m_view.events) {
        QDialog::reject();
        return;
    }
    m_view.userEvent(cancel);
}

void TableDialog::keyPressEvent(QKeyEvent* event) {
    const ControlRow* cancel = CancelButton(m_table);
    const bool escapeButton = cancel != nullptr && (cancel->flags & IsCancel) != 0u;
    if (!escapeButton && event->matches(QKeySequence::Cancel)) {
        event->accept(); // no button of this dialog answers Escape
        return;
    }
    QDialog::keyPressEvent(event);
}
