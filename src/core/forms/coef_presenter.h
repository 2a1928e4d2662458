#pragma once

#include "core/forms/form_view.h"
#include "core/forms/presenter.h"

#include <string_view>

// The coefficients dialog's logic: the Steinhart-Hart coefficients a, b and c of the four
// channels, shown as text, taken where they parse, and saved.
class CoefPresenter : public Presenter<CoefPresenter> {
public:
    explicit CoefPresenter(IFormView& view);

    // Which handler each control's event runs (read by Presenter::Event).
    static std::span<const EventRow<CoefPresenter>> EventTable();

    void FormCreate();
    void edtA1Change(); // shared by all twelve edits
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();

private:
};
