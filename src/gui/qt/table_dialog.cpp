#include "gui/qt/table_dialog.h"

#include "gui/qt/screen_centring.h"

#include <QKeyEvent>

TableDialog::TableDialog(const FormTable& table, QWidget* parent)
    : QDialog(parent), m_table(table), m_view(*this, BuildForm(table, *this)) {
    if (table.window.centred) {
        CentreOnScreenWhenShown(*this);
    }
}

void TableDialog::forwardEvents(std::function<void(std::string_view control)> event) {
    m_event = std::move(event);
    m_view.controls().forwardEvents(m_table, [this](std::string_view control) {
        const std::string outer = std::exchange(m_handling, std::string(control));
        m_event(control);
        m_handling = outer;
    });
}

void TableDialog::finish() {
    const std::string& cancel = m_view.controls().form().cancelButton;
    done(!cancel.empty() && m_handling == cancel ? QDialog::Rejected : QDialog::Accepted);
}

void TableDialog::reject() {
    const std::string& cancel = m_view.controls().form().cancelButton;
    if (cancel.empty() || !m_event) {
        QDialog::reject();
        return;
    }
    const std::string outer = std::exchange(m_handling, cancel);
    m_event(cancel);
    m_handling = outer;
}

void TableDialog::keyPressEvent(QKeyEvent* event) {
    bool escapeButton = false;
    for (const ControlRow& row : m_table.controls) {
        escapeButton = escapeButton || (row.flags & IsCancel) != 0;
    }
    if (!escapeButton && event->matches(QKeySequence::Cancel)) {
        event->accept(); // no button of this dialog answers Escape
        return;
    }
    QDialog::keyPressEvent(event);
}
