#pragma once

#include "core/forms/handler_guard.h"

#include <span>
#include <string_view>

// Which handler a control's event runs, for one presenter: the toolkit forwards every event as
// the control's given name, and the presenter looks its handler up here.
template <class Presenter> struct EventRow {
    const char* control;
    void (*handler)(Presenter&);
};

template <class Presenter>
const EventRow<Presenter>* FindEvent(std::span<const EventRow<Presenter>> rows,
                                     std::string_view control) {
    for (const EventRow<Presenter>& row : rows) {
        if (control == row.control) {
            return &row;
        }
    }
    return nullptr;
}

// Runs the handler of a control's event under the presenter's guard; a name without a handler
// does nothing.
template <class Presenter>
void Dispatch(std::span<const EventRow<Presenter>> rows, std::string_view control,
              Presenter& presenter, HandlerGuard& guard) {
    if (const EventRow<Presenter>* row = FindEvent(rows, control)) {
        guard.Run([&] { row->handler(presenter); });
    }
}
