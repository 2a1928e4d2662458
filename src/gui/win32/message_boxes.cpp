#include "gui/win32/message_boxes.h"

#include "core/forms/message_seam.h"
#include "gui/win32/win32_text.h"

#include <windows.h>

#include <optional>

namespace {

unsigned shownBoxes = 0;

} // namespace

unsigned ShownMessageBoxes() {
    return shownBoxes;
}

HWND MessageBoxOwner(HWND about) {
    const auto canOwn = [](HWND window) {
        return window != nullptr && IsWindowVisible(window) != FALSE &&
               IsWindowEnabled(window) != FALSE;
    };
    if (canOwn(about)) {
        return about;
    }
    // A window waiting for its dialog: the box goes over the dialog, the active window.
    HWND active = GetActiveWindow();
    return canOwn(active) ? active : nullptr;
}

MessageAnswer ShowMessageBox(const Message& message, HWND about) {
    if (const std::optional<MessageAnswer> answer = MessageSeam::Ask(message)) {
        return *answer;
    }
    HWND owner = MessageBoxOwner(about);
    // Owned, the box makes its owner wait and gives the activation back to it when it goes.
    UINT type = (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL) | MB_SETFOREGROUND;
    type |= message.buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    if (message.icon == MessageIcon::Stop) {
        type |= MB_ICONSTOP;
    }
    const std::string text = ToAnsi(message.text);
    const std::string title = ToAnsi(message.title);
    ++shownBoxes;
    const int answer = MessageBoxA(owner, text.c_str(), title.c_str(), type);
    if (answer == IDOK) {
        return MessageAnswer::Ok;
    }
    // Escape and the close box answer Cancel where there is one: the box cannot tell them apart.
    return answer == IDCANCEL && message.buttons == MessageButtons::OkCancel
               ? MessageAnswer::Cancel
               : MessageAnswer::Closed;
}

void ReportError(const std::string& text, HWND about) {
    ShowMessageBox(ErrorReportMessage(text), about);
}
