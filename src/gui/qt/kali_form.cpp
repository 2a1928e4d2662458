/*
 * Builds the dialog from its table, sends each control event to the presenter, then calls
 * FormCreate.
 */
#include "gui/qt/kali_form.h"

#include "core/forms/form_table.h"
#include "core/settings/number_text.h"

TfrmKali::TfrmKali(QWidget* parent) : TableDialog(KaliFormTable(), parent), m_presenter(view()) {
    view().events = [this](std::string_view control) { m_presenter.Event(control); };
    m_presenter.FormCreate();
}
