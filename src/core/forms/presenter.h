#pragma once

#include "core/forms/event_table.h"
#include "core/forms/form_view.h"
#include "core/forms/handler_guard.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

// What every window's presenter has: the view it talks to, the guard its handlers run under
// (errors go to the view's report unless the presenter says otherwise) and the forwarding of a
// control's event, by given name, to the handler its event table names. A presenter derives
// from Presenter<itself> and gives its table as a static EventTable().
template <class Derived, class View = IFormView> class Presenter {
public:
    // An event of the user on a control, or a timer's tick, by given name; the handler runs
    // under the guard. A name without a handler does nothing.
    void Event(std::string_view control) {
        Dispatch<Derived>(Derived::EventTable(), control, static_cast<Derived&>(*this), m_guard);
    }
    // Whether a control's event has a handler here.
    static bool HandlesEvent(std::string_view control) {
        return FindEvent<Derived>(Derived::EventTable(), control) != nullptr;
    }

protected:
    explicit Presenter(View& view)
        : m_view(view), m_guard([this](const std::string& text) { m_view.reportError(text); }) {}
    Presenter(View& view, HandlerGuard::Report report) : m_view(view), m_guard(std::move(report)) {}

    View& m_view;
    HandlerGuard m_guard;
};
