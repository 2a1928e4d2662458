#pragma once

#include <string_view>

// Whether Qt would find a display for the platform plugins named in QT_QPA_PLATFORM (unset or
// empty: Qt's default, xcb or wayland). Qt aborts with a core dump when the window system is not
// there; asking first lets a program say so in one line and end with a plain error. Null or empty
// variables count as unset. A list ("wayland;xcb") is usable when one of its entries is; an entry
// may carry options after a colon ("xcb:foo"). Plugins that need no display (offscreen, minimal,
// vnc, eglfs, linuxfb, ...) are always usable.
inline bool DisplayAvailable(const char* platform, const char* display,
                             const char* waylandDisplay) {
    const bool hasX = display != nullptr && *display != '\0';
    const bool hasWayland = waylandDisplay != nullptr && *waylandDisplay != '\0';
    std::string_view list = platform != nullptr ? platform : "";
    if (list.empty()) {
        return hasX || hasWayland;
    }
    while (!list.empty()) {
        const auto end = list.find(';');
        std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        entry = entry.substr(0, entry.find(':'));
        if (entry == "xcb") {
            if (hasX) {
                return true;
            }
        } else if (entry.starts_with("wayland")) {
            if (hasWayland) {
                return true;
            }
        } else if (!entry.empty()) {
            return true;
        }
    }
    return false;
}

// The one line a program prints when DisplayAvailable says no.
inline constexpr const char* NoDisplayText =
    "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (QT_QPA_PLATFORM=offscreen runs "
    "without one)";
