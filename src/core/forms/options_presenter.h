#pragma once

#include "core/acquisition/timer.h"
#include "core/forms/form_view.h"
#include "core/forms/handler_guard.h"

#include <string_view>

// The misc options dialog's logic: the readout interval (track bar positions 1 to 12 stand for
// 5 to 60 seconds), the minimized start and the warning on exit.
class OptionsPresenter {
public:
    // readTemp is the main window's readout timer; Apply gives it the new interval.
    OptionsPresenter(IFormView& view, ITimer& readTemp);

    // An event of the user on a control, by given name, under the guard.
    void Event(std::string_view control);
    static bool HandlesEvent(std::string_view control);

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

    IFormView& m_view;
    ITimer& m_readTemp;
    HandlerGuard m_guard;
};
