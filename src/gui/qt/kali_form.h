#pragma once

#include "core/forms/kali_presenter.h"
#include "gui/qt/table_dialog.h"

// "Calibrate sensors": captures every channel's raw reading at a low, a medium and a high known
// temperature, then solves and saves the coefficients of the ticked channels.
class TfrmKali : public TableDialog {
    Q_OBJECT
public:
    explicit TfrmKali(QWidget* parent = nullptr);

private:
    KaliPresenter m_presenter;
};
