#pragma once

#include "core/acquisition/timer.h"
#include "core/forms/form_view.h"
#include "core/forms/presenter.h"

#include <string_view>

// The misc options dialog's logic: the readout interval (track bar positions 1 to 12 stand for
// 5 to 60 seconds), the minimized start and the warning on exit.
class OptionsPresenter : public Presenter<OptionsPresenter> {
public:
    // readTemp is the main window's readout timer; Apply gives it the new interval.
    OptionsPresenter(IFormView& view, ITimer& readTemp);

    // Which handler each control's event runs (read by Presenter::Event).
    static std::span<const EventRow<OptionsPresenter>> EventTable();

    void FormCreate();
    void trbTimeMessChange();
    void cbxMiniClick();
    void cbxShowWarningClick();
    void btnApplyClick();
    void btnOKClick();
    void btnCancelClick();

private:
    void setIntervalText(unsigned seconds);
    // Sets a box's tick as the program does: a change runs its click handler.
    void tick(const char* box, bool on, void (OptionsPresenter::*handler)());

    ITimer& m_readTemp;
};
