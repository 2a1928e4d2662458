#pragma once

#include "core/forms/options_presenter.h"
#include "gui/qt/table_dialog.h"

class ITimer;

// "Misc options": the readout interval, starting minimized and the warning on exit.
class TfrmOptions : public TableDialog {
    Q_OBJECT
public:
    // readTemp is the main window's readout timer; Apply gives it the new interval.
    explicit TfrmOptions(ITimer& readTemp, QWidget* parent = nullptr);

private:
    OptionsPresenter m_presenter;
};
