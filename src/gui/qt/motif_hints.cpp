#include "gui/qt/motif_hints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The hint's fields and bits, as the Motif window manager defined them and window managers
// still read them.
constexpr std::uint32_t HintFunctions = 1u << 0;
constexpr std::uint32_t HintDecorations = 1u << 1;
constexpr std::uint32_t FunctionMove = 1u << 2;
constexpr std::uint32_t DecorationBorder = 1u << 1;
constexpr std::uint32_t DecorationTitle = 1u << 3;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply); // NOLINT(cppcoreguidelines-no-malloc): xcb's replies are malloc'd
    return atom;
}

void WriteHints(QWidget& window, const std::array<std::uint32_t, 5>& hints) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return; // not X11: no such hints
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t atom = Atom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom, atom, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

// Rewrites the hint whenever the window is about to be shown: Qt writes its own when it makes
// the native window, before the first show.
class HintKeeper : public QObject {
public:
    HintKeeper(QWidget& window, std::array<std::uint32_t, 5> hints)
        : QObject(&window), m_hints(hints) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            WriteHints(*static_cast<QWidget*>(watched), m_hints);
        }
        return false;
    }

private:
    std::array<std::uint32_t, 5> m_hints;
};

} // namespace

std::optional<std::array<std::uint32_t, 5>> MotifHintsFor(const WindowRow& window) {
    if (window.border == BorderStyle::Sizeable || window.titleButtons != 0u) {
        return std::nullopt;
    }
    // A fixed border and a title; moved, never resized, and nothing in the title bar.
    return std::array<std::uint32_t, 5>{HintFunctions | HintDecorations, FunctionMove,
                                        DecorationBorder | DecorationTitle, 0, 0};
}

void KeepMotifHints(QWidget& window, const WindowRow& row) {
    if (const auto hints = MotifHintsFor(row)) {
        new HintKeeper(window, *hints); // owned by the window
    }
}
