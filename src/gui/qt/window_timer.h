#pragma once

#include "core/acquisition/timer.h"

#include <QObject>
#include <QTimer>

#include <functional>

// A window timer over QTimer with the semantics the sampling cycle relies on (see ITimer).
// A bare QTimer restarts on start() and on every setInterval(), and fires on every idle turn
// with interval 0; this one does none of that.
class WindowTimer : public QObject, public ToolkitTimer {
    Q_OBJECT
public:
    explicit WindowTimer(unsigned milliseconds, bool on, QObject* parent = nullptr);

    // Called on every event.
    std::function<void()> onTimer;

    // Milliseconds until the next event, -1 when none is due (for tests).
    int remainingTime() const { return m_timer.remainingTime(); }

private:
    void rearm() override;

    QTimer m_timer;
};
