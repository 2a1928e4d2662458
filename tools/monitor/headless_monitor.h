#pragma once

// The monitor without a window (--no-window): the readouts and the exports only, on a
// QCoreApplication, for a user service or a machine without a display. Every change of an
// export's state, every failure and every alarm is said on stderr, the journal's under a
// systemd user unit.

#include "monitor_engine.h"
#include "monitor_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class HeadlessMonitor : public QObject {
public:
    explicit HeadlessMonitor(MonitorSettings settings);

private:
    void ReadNow();

    std::unique_ptr<MonitorEngine> m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
