#include "platform/termination_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

// Windows has no termination signals. What comes closest for a program with a console are the
// console's control events: Ctrl+C and Ctrl+Break (taken as SIGINT), the console being closed,
// the user logging off and the system shutting down (taken as SIGTERM). They arrive on a thread
// of their own; the handler records the request and sets an event, which the program's message
// loop waits for next to its messages. The windows' own session messages (WM_QUERYENDSESSION)
// are the main window's business, not this file's.
namespace {

std::atomic<int> g_pending{0};
HANDLE g_requested = nullptr; // set while a request is pending
HANDLE g_finished = nullptr;  // set once the program has let go of the handler
bool g_installed = false;

BOOL WINAPI onConsoleControl(DWORD event) {
    const bool closing =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    g_pending.store(closing ? SIGTERM : SIGINT);
    SetEvent(g_requested);
    if (closing) {
        // The system ends the process as soon as this returns: give the program time to close
        // its window and publish, within the few seconds the system itself allows.
        WaitForSingleObject(g_finished, 4000);
    }
    return TRUE;
}

} // namespace

namespace TerminationSignals {

int Install() {
    if (g_installed) {
        return HandleToLong(g_requested);
    }
    // Made once and never closed: a handler that is still running on its own thread after
    // Uninstall may yet touch them.
    if (g_requested == nullptr) {
        g_requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    if (g_finished == nullptr) {
        g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    if (g_requested == nullptr || g_finished == nullptr) {
        return -1;
    }
    ResetEvent(g_finished);
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
        return -1;
    }
    g_installed = true;
    // Kernel handles keep to 32 significant bits, so the event travels as an int
    // (LongToHandle gives it back).
    return HandleToLong(g_requested);
}

int Take() {
    if (!g_installed) {
        return 0;
    }
    ResetEvent(g_requested);
    return g_pending.exchange(0);
}

bool Pending() {
    return g_installed && g_pending.load() != 0;
}

int Descriptor() {
    return g_installed ? HandleToLong(g_requested) : -1;
}

void Uninstall() {
    if (!g_installed) {
        return;
    }
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_installed = false;
    g_pending.store(0);
    ResetEvent(g_requested);
    // A handler waiting for the program to finish may return now.
    SetEvent(g_finished);
}

} // namespace TerminationSignals
