#pragma once

#include <functional>

// The program's message loop, also run by each modal dialog: dispatches messages (with the
// dialog keys Tab, Enter and Escape for our windows) until done() says so or the program is
// told to quit. While it waits it also waits for the host's request to end the program (the
// console's control events, TerminationSignals), which runs onTermination.
//
// Returns false when WM_QUIT arrived; it is posted again so that an outer loop ends too.
bool RunMessageLoop(const std::function<bool()>& done, const std::function<void()>& onTermination);
