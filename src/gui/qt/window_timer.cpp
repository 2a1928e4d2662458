#include "gui/qt/window_timer.h"

#include <limits>

WindowTimer::WindowTimer(unsigned milliseconds, bool on, QObject* parent)
    : QObject(parent), m_interval(milliseconds), m_enabled(on) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onTimer) {
            onTimer();
        }
    });
    rearm();
}

void WindowTimer::setEnabled(bool on) {
    if (on == m_enabled) {
        return; // switching on a running timer changes nothing
    }
    m_enabled = on;
    rearm();
}

void WindowTimer::setInterval(unsigned milliseconds) {
    if (milliseconds == m_interval) {
        return; // an equal interval leaves the running count alone
    }
    m_interval = milliseconds;
    rearm();
}

void WindowTimer::rearm() {
    m_timer.stop();
    if (m_enabled && m_interval > 0) {
        // QTimer takes an int; 65535 s is the longest interval the program sets.
        constexpr unsigned maxInterval = static_cast<unsigned>(std::numeric_limits<int>::max());
        m_timer.start(static_cast<int>(m_interval < maxInterval ? m_interval : maxInterval));
    }
}
