/*
 * Wraps one window timer: rearm kills any armed SetTimer, then sets it again only while running,
 * with the interval capped at USER_TIMER_MAXIMUM; m_armed records whether a KillTimer is still
 * owed.
 */
#include "gui/win32/win32_timer.h"

Win32Timer::Win32Timer(HWND window, UINT_PTR id, unsigned milliseconds, bool on)
    : ToolkitTimer(milliseconds, on), m_window(window), m_id(id) {
    rearm();
}

Win32Timer::~Win32Timer() {
    if (m_armed) {
        KillTimer(m_window, m_id);
    }
}

void Win32Timer::rearm() {
    if (m_armed) {
        KillTimer(m_window, m_id);
        m_armed = false;
    }
    if (running()) {
        const UINT elapse = interval() < USER_TIMER_MAXIMUM ? interval() : USER_TIMER_MAXIMUM;
        m_armed = SetTimer(m_window, m_id, elapse, nullptr) != 0;
    }
}

void Win32Timer::Fire() {
    if (m_armed && onTimer) {
        onTimer();
    }
}
