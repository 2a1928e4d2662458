/*
 * Builds the options dialog, routes its events to the presenter, then runs the presenter's
 * creation handler.
 */
#include "gui/qt/options_form.h"

#include "core/forms/form_table.h"

TfrmOptions::TfrmOptions(ITimer& readTemp, QWidget* parent)
    : TableDialog(OptionsFormTable(), parent), m_presenter(view(), readTemp) {
    view().events = [this](std::string_view control) { m_presenter.Event(control); };
    m_presenter.FormCreate();
}
