#pragma once

#include "core/acquisition/timer.h"

#include <windows.h>

#include <functional>

// A window timer over SetTimer/KillTimer with the semantics the sampling cycle relies on (see
// ITimer). SetTimer itself restarts the count on every call and turns an interval of 0 into its
// shortest one; this one switches on a running timer without touching it, re-arms only for a
// different interval and delivers nothing with an interval of 0. The window passes its
// WM_TIMER messages for this timer's id to Fire().
class Win32Timer : public ToolkitTimer {
public:
    Win32Timer(HWND window, UINT_PTR id, unsigned milliseconds, bool on);
    ~Win32Timer() override;
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    UINT_PTR id() const { return m_id; }
    // A WM_TIMER for this timer: runs onTimer unless the timer was switched off meanwhile
    // (KillTimer leaves a WM_TIMER that is already queued where it is).
    void Fire();

    std::function<void()> onTimer;

private:
    void rearm() override;

    HWND m_window;
    UINT_PTR m_id;
    bool m_armed = false;
};
