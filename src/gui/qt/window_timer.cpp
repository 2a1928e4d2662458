#include "gui/qt/window_timer.h"

#include <limits>

WindowTimer::WindowTimer(unsigned milliseconds, bool on, QObject* parent)
    : QObject(parent), ToolkitTimer(milliseconds, on) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (onTimer) {
            onTimer();
        }
    });
    WindowTimer::rearm(); // this class's own: the object is not complete before the end here
}

void WindowTimer::rearm() {
    m_timer.stop();
    if (running()) {
        // QTimer takes an int; 65535 s is the longest interval the program sets.
        constexpr auto maxInterval = static_cast<unsigned>(std::numeric_limits<int>::max());
        m_timer.start(static_cast<int>(interval() < maxInterval ? interval() : maxInterval));
    }
}
