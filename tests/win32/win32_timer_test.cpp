// The window timer over SetTimer with the semantics the sampling cycle relies on, unlike a bare
// SetTimer's (which restarts the count on every call and takes 0 as its shortest interval).

#include "gui/win32/win32_timer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Win32TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override { DestroyWindow(m_window); }

    // Runs the window's messages, handing its WM_TIMERs to the timer, until `stop` holds or
    // `limit` has passed. Returns whether `stop` held.
    bool Run(
        Win32Timer& timer, std::chrono::milliseconds limit,
        const std::function<bool()>& stop = [] { return false; }) {
        const auto end = Clock::now() + limit;
        while (!stop()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()),
                                      QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == m_window && msg.wParam == timer.id()) {
                    timer.Fire();
                } else {
                    DispatchMessageW(&msg);
                }
            }
        }
        return true;
    }

    HWND m_window = nullptr;
};

} // namespace

TEST_F(Win32TimerTest, IntervalZeroDeliversNoEvents) {
    Win32Timer t(m_window, 1, 0, true);
    int events = 0;
    t.onTimer = [&] { ++events; };
    Run(t, 150ms);
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(t.enabled());
    t.setInterval(10); // a real interval starts it
    EXPECT_TRUE(Run(t, 5s, [&] { return events > 0; }));
}

// A restarted 600 ms count would end 900 ms after the start at the earliest.
TEST_F(Win32TimerTest, SwitchingOnARunningTimerOrGivingItsIntervalAgainKeepsTheCount) {
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "equal interval" : "switched on");
        const auto start = Clock::now();
        Win32Timer t(m_window, 1, 600, true);
        int events = 0;
        t.onTimer = [&] { ++events; };
        Run(t, 300ms);
        ASSERT_EQ(events, 0);
        if (again) {
            t.setInterval(600);
        } else {
            t.setEnabled(true);
        }
        ASSERT_TRUE(Run(t, 5s, [&] { return events > 0; }));
        EXPECT_LT(Clock::now() - start, 850ms);
    }
}

TEST_F(Win32TimerTest, NewIntervalRearms) {
    Win32Timer t(m_window, 1, 300, true);
    int events = 0;
    t.onTimer = [&] { ++events; };
    Run(t, 150ms);
    const auto changed = Clock::now();
    t.setInterval(1000);
    EXPECT_EQ(t.interval(), 1000u);
    Run(t, 600ms); // the old count would have ended 150 ms after the change
    EXPECT_EQ(events, 0);
    ASSERT_TRUE(Run(t, 5s, [&] { return events > 0; }));
    EXPECT_GE(Clock::now() - changed, 950ms);
}

TEST_F(Win32TimerTest, SwitchingOffStopsEventsAtOnce) {
    Win32Timer t(m_window, 1, 10, true);
    int events = 0;
    t.onTimer = [&] {
        ++events;
        t.setEnabled(false); // like a burst switching its own timer off
    };
    ASSERT_TRUE(Run(t, 5s, [&] { return events == 1; }));
    Run(t, 100ms);
    EXPECT_EQ(events, 1);

    // A tick already due when the timer is switched off is not delivered either.
    t.setEnabled(true);
    Sleep(50);
    t.setEnabled(false);
    Run(t, 100ms);
    EXPECT_EQ(events, 1);

    t.setEnabled(true);
    EXPECT_TRUE(Run(t, 5s, [&] { return events == 2; }));
}

TEST_F(Win32TimerTest, CreatedOffStaysSilent) {
    Win32Timer t(m_window, 1, 10, false);
    int events = 0;
    t.onTimer = [&] { ++events; };
    t.setInterval(20);
    Run(t, 100ms);
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(t.enabled());
}
