#pragma once

#include "core/forms/form_view.h"
#include "core/forms/presenter.h"

#include <string_view>

// The calibration dialog's logic: capture every channel's raw reading at a low, a medium and a
// high known temperature, then solve and save the coefficients of the ticked channels.
class KaliPresenter : public Presenter<KaliPresenter> {
public:
    // The three calibration points, in the order of the per-point table.
    enum class CalPoint { Low, Mid, High };

    explicit KaliPresenter(IFormView& view);

    // Which handler each control's event runs (read by Presenter::Event).
    static std::span<const EventRow<KaliPresenter>> EventTable();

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
};
