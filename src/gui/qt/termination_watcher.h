#pragma once

#include <QObject>

class QSocketNotifier;

// Brings the host's requests to end the program (SIGTERM, SIGINT, SIGHUP) into the event loop:
// requested() is emitted there, never inside a signal handler. The handlers are installed at
// construction; requests are delivered from start() on. One that arrives before (for instance
// while a start-up error waits in its own event loop) stays pending until then.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    // Delivers pending and later requests through requested().
    void start();

signals:
    void requested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};
