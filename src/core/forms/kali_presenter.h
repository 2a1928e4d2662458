#pragma once

#include "core/forms/form_view.h"
#include "core/forms/handler_guard.h"

#include <string_view>

// The calibration dialog's logic: capture every channel's raw reading at a low, a medium and a
// high known temperature, then solve and save the coefficients of the ticked channels.
class KaliPresenter {
public:
    // The three calibration points, in the order of the per-point table.
    enum class CalPoint { Low, Mid, High };

    explicit KaliPresenter(IFormView& view);

    // An event of the user on a control, or tmrR's tick, by given name, under the guard.
    void Event(std::string_view control);
    static bool HandlesEvent(std::string_view control);

    void FormCreate();
    void tmrRTimer();
    void edtTlowChange() { TempChange(CalPoint::Low); }
    void edtTmidChange() { TempChange(CalPoint::Mid); }
    void edtThighChange() { TempChange(CalPoint::High); }
    void btnTlowClick() { PointClick(CalPoint::Low); }
    void btnTmidClick() { PointClick(CalPoint::Mid); }
    void btnThighClick() { PointClick(CalPoint::High); }
    void btnOKClick();
    void btnCancelClick();

    // The edits' change handler and the point buttons' click handler, for one point.
    void TempChange(CalPoint point);
    void PointClick(CalPoint point);

private:
    // Sets an edit's text as the program does: a change runs the edit's change handler.
    void setEditText(CalPoint point, double temperature);

    IFormView& m_view;
    HandlerGuard m_guard;
};
