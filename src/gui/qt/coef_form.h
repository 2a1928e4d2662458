#pragma once

#include "core/forms/coef_presenter.h"
#include "gui/qt/table_dialog.h"

// "Coefficients": the Steinhart-Hart coefficients a, b and c of the four channels, edited by
// hand.
class TfrmCoef : public TableDialog {
    Q_OBJECT
public:
    explicit TfrmCoef(QWidget* parent = nullptr);

private:
    CoefPresenter m_presenter;
};
