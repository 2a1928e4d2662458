/*
 * Turns the termination signals' descriptor into a Qt signal: when the descriptor becomes
 * readable, the notifier takes the pending signal and emits requested() with it.
 */
#include "gui/qt/termination_watcher.h"

#include "platform/termination_signals.h"

#include <QSocketNotifier>

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    const int fd = TerminationSignals::Install();
    // A negative descriptor leaves no notifier, so start() does nothing and no request is ever
    // delivered.
    if (fd < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false); // until someone listens: see start()
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (const int signal = TerminationSignals::Take()) {
            emit requested(signal);
        }
    });
}

void TerminationWatcher::start() {
    if (m_notifier != nullptr) {
        m_notifier->setEnabled(true);
    }
}

TerminationWatcher::~TerminationWatcher() {
    delete m_notifier;
    TerminationSignals::Uninstall();
}
