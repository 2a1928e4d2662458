/*
 * Waits on window messages and, when TerminationSignals gives a handle, on that handle too, until
 * done() says so or WM_QUIT arrives. Messages for our forms go through the dialog keys first; the
 * rest are translated and dispatched.
 */
#include "gui/win32/message_loop.h"

#include "platform/termination_signals.h"

#include <windows.h>

namespace {

// A window of ours gets the dialog keys; any other (a message box) handles its own.
bool dialogKeys(MSG& msg) {
    if (msg.hwnd == nullptr) {
        return false;
    }
    // The dialog keys are handled by the top-level form, so a key sent to a control reaches its
    // window.
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (root == nullptr) {
        return false;
    }
    wchar_t className[8] = {};
    GetClassNameW(root, className, 8);
    // Our window classes are the forms' own ("Tfrm..."); "#32770" is the system's dialog.
    if (className[0] != L'T') {
        return false;
    }
    return IsDialogMessageW(root, &msg) != FALSE;
}

} // namespace

bool RunMessageLoop(const std::function<bool()>& done, const std::function<void()>& onTermination) {
    while (!done()) {
        const int descriptor = TerminationSignals::Descriptor();
        // With a descriptor of -1 the wait is for messages alone.
        HANDLE requested = descriptor != -1 ? LongToHandle(descriptor) : nullptr;
        const DWORD count = requested != nullptr ? 1 : 0;
        // MWMO_INPUTAVAILABLE also wakes for messages already in the queue, such as those left
        // when done() stopped the inner loop.
        const DWORD woke = MsgWaitForMultipleObjectsEx(count, count != 0 ? &requested : nullptr,
                                                       INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (count != 0 && woke == WAIT_OBJECT_0) {
            if (TerminationSignals::Take() != 0 && onTermination) {
                onTermination();
            }
            continue;
        }
        MSG msg{};
        // done() is checked before each message, so once a dialog's run ends the rest stays queued
        // for the outer loop.
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posted again so that an outer loop also sees it and ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (!dialogKeys(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    return true;
}
