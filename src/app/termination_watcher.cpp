/*
 * Turns the termination signals that TerminationSignals installs into requested(signal), read from
 * the descriptor on the event loop. Destruction uninstalls the signals.
 */
#include "app/termination_watcher.h"

#include "platform/termination_signals.h"

#include <QSocketNotifier>

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    const int fd = TerminationSignals::Install();
    // With no descriptor there is no notifier, and requested is never emitted.
    if (fd < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (const int signal = TerminationSignals::Take()) {
            emit requested(signal);
        }
    });
}

TerminationWatcher::~TerminationWatcher() {
    delete m_notifier;
    TerminationSignals::Uninstall();
}
