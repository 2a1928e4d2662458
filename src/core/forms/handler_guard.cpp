#include "core/forms/handler_guard.h"

#include <algorithm>

void HandlerGuard::raised(std::string text) {
    if (!m_collecting) {
        m_report(text);
        return;
    }
    if (std::find(m_collected.begin(), m_collected.end(), text) == m_collected.end()) {
        m_collected.push_back(std::move(text));
    }
}

void HandlerGuard::EndCollecting() {
    m_collecting = false;
    // The report may run a message loop in which another handler fails: take the list first.
    const std::vector<std::string> collected = std::exchange(m_collected, {});
    for (const std::string& text : collected) {
        m_report(text);
    }
}
