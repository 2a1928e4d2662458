// The up-down's look with and without the keyboard focus: the arrows keep their size, and the
// focus shows plainly.

#include "gui/qt/application.h"
#include "gui/qt/up_down.h"

#include <QCheckBox>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindow>

class UpDownTest : public QObject {
    Q_OBJECT

    // A window with something else to take the focus, and the up-down at its given size.
    struct Window {
        QWidget window;
        QCheckBox* other = new QCheckBox(QStringLiteral("Sensor 1"), &window);
        UpDown* upDown = new UpDown(&window);
        Window() {
            other->setGeometry(8, 8, 65, 17);
            upDown->setGeometry(8, 32, 37, 16);
            upDown->setRange(1, 32);
            window.resize(120, 60);
        }
    };

    static QImage image(QWidget* widget) {
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void arrowsKeepTheirSizeWithTheFocus() {
        Window w;
        w.window.show();
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.other->setFocus();
        QVERIFY(!w.upDown->hasFocus());
        const QRect down = w.upDown->downButton()->geometry();
        const QRect up = w.upDown->upButton()->geometry();
        // The two buttons share the control's whole area.
        QCOMPARE(down, QRect(0, 0, 18, 16));
        QCOMPARE(up, QRect(18, 0, 19, 16));

        QTest::keyClick(w.other, Qt::Key_Tab);
        QVERIFY(w.upDown->hasFocus());
        QCOMPARE(w.upDown->downButton()->geometry(), down);
        QCOMPARE(w.upDown->upButton()->geometry(), up);
        // The arrows are drawn as before: the buttons' own pictures do not change.
        w.other->setFocus();
        const QImage plainDown = image(w.upDown->downButton());
        w.upDown->setFocus();
        QCOMPARE(image(w.upDown->downButton()), plainDown);
    }

    void focusShowsAsAFrameInTheHighlightColour() {
        Window w;
        w.window.show();
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        const QRgb highlight =
            w.upDown->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        const int width = w.upDown->width();
        const int height = w.upDown->height();
        // Points on all four edges, and one pixel in from each.
        const QPoint edges[] = {{0, height / 2},
                                {1, height / 2},
                                {width - 1, height / 2},
                                {width - 2, height / 2},
                                {width / 4, 0},
                                {width / 4, 1},
                                {3 * width / 4, height - 1},
                                {3 * width / 4, height - 2}};

        w.other->setFocus();
        const QImage without = image(w.upDown);
        for (const QPoint& p : edges) {
            QVERIFY2(without.pixel(p) != highlight, "no frame without the focus");
        }

        w.upDown->setFocus();
        QVERIFY(w.upDown->hasFocus());
        const QImage with = image(w.upDown);
        for (const QPoint& p : edges) {
            QCOMPARE(with.pixel(p), highlight);
        }
        // Inside the frame the arrows show as they did.
        const QRect inside =
            w.upDown->rect().adjusted(UpDown::FocusFrameWidth, UpDown::FocusFrameWidth,
                                      -UpDown::FocusFrameWidth, -UpDown::FocusFrameWidth);
        QCOMPARE(with.copy(inside), without.copy(inside));

        // A press on the frame's part of an arrow goes through to the arrow.
        QSignalSpy clicks(w.upDown, &UpDown::clicked);
        // Through the window, so that the press goes to whatever lies at that point.
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {},
                          w.upDown->mapTo(&w.window, QPoint(width - 1, height / 2)));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(w.upDown->position(), 2);
    }
};

int main(int argc, char** argv) {
    QuelmorApplication app(argc, argv);
    UpDownTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "up_down_test.moc"
