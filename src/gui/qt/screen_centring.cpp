#include "gui/qt/screen_centring.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// How long after its first showing a window waits for the window manager's frame; without a
// window manager there is none.
constexpr int FrameWaitMs = 2000;
constexpr int FramePollMs = 20;

// The frame of the last window the window manager framed: the best guess for the next one.
QMargins& lastFrame() {
    static QMargins frame;
    return frame;
}

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

class Centring : public QObject {
public:
    explicit Centring(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
        m_poll.setInterval(FramePollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] { follow(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_window) {
            return false;
        }
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            m_since.start();
            const QMargins known = frameOf(m_window);
            place(known.isNull() ? lastFrame() : known);
            m_poll.start();
        } else if (event->type() == QEvent::Resize && m_poll.isActive()) {
            follow();
        } else if (event->type() == QEvent::WindowStateChange && m_waiting &&
                   !m_window.isMinimized()) {
            const QMargins frame = frameOf(m_window);
            place(frame.isNull() ? m_placedFrame : frame);
        }
        return false;
    }

private:
    // Until the frame is known: placed again whenever the frame or the size differs from the
    // one it was placed with.
    void follow() {
        const QMargins frame = frameOf(m_window);
        if (!frame.isNull()) {
            lastFrame() = frame;
        }
        const QMargins used = frame.isNull() ? m_placedFrame : frame;
        if (used != m_placedFrame || m_window.size() != m_placedSize) {
            place(used);
        }
        if (!frame.isNull() || m_since.hasExpired(FrameWaitMs)) {
            m_poll.stop();
        }
    }

    void place(const QMargins& frame) {
        const QScreen* screen = m_window.screen();
        if (screen == nullptr) {
            return;
        }
        m_placedFrame = frame;
        m_placedSize = m_window.size();
        // A window manager may take a move of an iconified window for a request to bring it
        // back (xfwm4 does): a minimized window is placed once it is restored.
        m_waiting = m_window.isMinimized();
        if (m_waiting) {
            return;
        }
        const QPoint topLeft =
            CentredClientTopLeft(screen->availableGeometry(), m_placedSize, frame);
        m_window.setGeometry(QRect(topLeft, m_placedSize));
    }

    QWidget& m_window;
    QTimer m_poll;
    QElapsedTimer m_since;
    bool m_shown = false;
    bool m_waiting = false; // minimized when it was to be placed
    QMargins m_placedFrame;
    QSize m_placedSize;
};

} // namespace

QPoint CentredClientTopLeft(const QRect& area, const QSize& client, const QMargins& frame) {
    const int width = frame.left() + client.width() + frame.right();
    const int height = frame.top() + client.height() + frame.bottom();
    return {area.left() + (area.width() - width) / 2 + frame.left(),
            area.top() + (area.height() - height) / 2 + frame.top()};
}

void CentreOnScreenWhenShown(QWidget& window) {
    new Centring(window);
}
