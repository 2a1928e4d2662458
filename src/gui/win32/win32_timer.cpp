#include "gui/win32/win32_timer.h"

Win32Timer::Win32Timer(HWND window, UINT_PTR id, unsigned milliseconds, bool on)
    : m_window(window), m_id(id), m_interval(milliseconds), m_enabled(on) {
    rearm();
}

Win32Timer::~Win32Timer() {
    if (m_armed) {
        KillTimer(m_window, m_id);
    }
}

void Win32Timer::setEnabled(bool on) {
    if (on == m_enabled) {
        return; // switching on a running timer changes nothing
    }
    m_enabled = on;
    rearm();
}

void Win32Timer::setInterval(unsigned milliseconds) {
    if (milliseconds == m_interval) {
        return; // an equal interval leaves the running count alone
    }
    m_interval = milliseconds;
    rearm();
}

void Win32Timer::rearm() {
    if (m_armed) {
        KillTimer(m_window, m_id);
        m_armed = false;
    }
    if (m_enabled && m_interval > 0) {
        const UINT elapse = m_interval < USER_TIMER_MAXIMUM ? m_interval : USER_TIMER_MAXIMUM;
        m_armed = SetTimer(m_window, m_id, elapse, nullptr) != 0;
    }
}

void Win32Timer::Fire() {
    if (m_armed && onTimer) {
        onTimer();
    }
}
