/*
 * Checks WindowTimer's rules: interval zero delivers nothing yet stays enabled, enabling a running
 * timer or setting its current interval keeps the count, a new interval rearms it, disabling
 * inside the handler stops events at once, and a timer made off stays silent.
 */
#include "gui/qt/window_timer.h"

#include <QCoreApplication>
#include <QTest>

// The timer semantics the sampling cycle relies on, unlike a bare QTimer's.
class WindowTimerTest : public QObject {
    Q_OBJECT
private slots:
    void intervalZeroDeliversNoEvents() {
        WindowTimer t(0, true);
        int events = 0;
        t.onTimer = [&] { ++events; };
        QTest::qWait(100);
        QCOMPARE(events, 0);
        QVERIFY(t.enabled());
        t.setInterval(10); // a real interval starts it
        QTRY_VERIFY(events > 0);
    }

    void switchingOnARunningTimerChangesNothing() {
        WindowTimer t(300, true);
        QTest::qWait(150);
        t.setEnabled(true);
        // After 150 ms of a 300 ms count, about 150 ms remain, while a restart would show about
        // 300, so 200 leaves room for timing jitter.
        QVERIFY2(t.remainingTime() <= 200, "the running count was restarted");
    }

    void equalIntervalLeavesTheCountAlone() {
        WindowTimer t(300, true);
        QTest::qWait(150);
        t.setInterval(300);
        QVERIFY2(t.remainingTime() <= 200, "an equal interval restarted the count");
    }

    void newIntervalRearms() {
        WindowTimer t(300, true);
        QTest::qWait(150);
        t.setInterval(1000);
        // A rearmed count starts at 1000, so more than 900 shows a restart rather than the roughly
        // 150 ms left before.
        QVERIFY(t.remainingTime() > 900);
        QCOMPARE(t.interval(), 1000u);
    }

    void switchingOffStopsEventsAtOnce() {
        WindowTimer t(10, true);
        int events = 0;
        t.onTimer = [&] {
            ++events;
            t.setEnabled(false); // like a burst switching its own timer off
        };
        QTRY_COMPARE(events, 1);
        // 60 ms spans six 10 ms intervals, enough for further events to appear if the timer kept
        // running.
        QTest::qWait(60);
        QCOMPARE(events, 1);
        QCOMPARE(t.remainingTime(), -1);
        t.setEnabled(true);
        QTRY_COMPARE(events, 2);
    }

    void createdOffStaysSilent() {
        WindowTimer t(10, false);
        int events = 0;
        t.onTimer = [&] { ++events; };
        t.setInterval(20);
        QTest::qWait(80);
        QCOMPARE(events, 0);
    }
};

QTEST_GUILESS_MAIN(WindowTimerTest)
#include "window_timer_test.moc"
