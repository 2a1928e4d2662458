#pragma once

// The monitor without a window (--no-window): the readouts and the exports only, on a
// QCoreApplication, for a user service or a machine without a display. Every change of an
// export's state, every failure and every alarm is said on stderr, the journal's under a
// systemd user unit, with the journal's priorities.

#include "instance_lock.h"
#include "monitor_engine.h"
#include "monitor_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class HeadlessMonitor : public QObject {
public:
    // With `instance`, it works only while it holds the active lock and waits otherwise (a
    // window of the same user does the work meanwhile).
    explicit HeadlessMonitor(MonitorSettings settings, InstanceLock* instance = nullptr);
    // Run when it takes the work over from the monitor that ended (which may have removed the
    // areas it had made).
    void SetTakeOver(std::function<void()> takeOver) { m_takeOver = std::move(takeOver); }

private:
    void ReadNow();
    void Start();

    MonitorConfig m_config;
    std::unique_ptr<MonitorEngine> m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    InstanceLock* m_instance = nullptr;
    bool m_waiting = false;
    std::function<void()> m_takeOver;
};

// The line said at start: which exports are switched on, or that none is.
std::string ExportsLine(const MonitorConfig& config);
