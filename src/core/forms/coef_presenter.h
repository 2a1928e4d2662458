#pragma once

#include "core/forms/form_view.h"
#include "core/forms/handler_guard.h"

#include <string_view>

// The coefficients dialog's logic: the Steinhart-Hart coefficients a, b and c of the four
// channels, shown as text, taken where they parse, and saved.
class CoefPresenter {
public:
    explicit CoefPresenter(IFormView& view);

    // An event of the user on a control, by given name, under the guard.
    void Event(std::string_view control);
    static bool HandlesEvent(std::string_view control);

    void FormCreate();
    void edtA1Change(); // shared by all twelve edits
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();

private:
    IFormView& m_view;
    HandlerGuard m_guard;
};
