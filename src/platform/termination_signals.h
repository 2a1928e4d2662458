#pragma once

// The host's requests to end the program: SIGTERM, SIGINT and SIGHUP here. The signal handler
// only records the request in a pipe; the program takes it up in its event loop, where it may
// safely close its window and publish. On Windows the requests are the console's control events
// (Ctrl+C as SIGINT; close, log-off and shutdown as SIGTERM), and what Install returns is the
// handle of an event that is set while one is pending (LongToHandle gives the HANDLE).
namespace TerminationSignals {

// Installs the handlers. Returns a descriptor that becomes readable while a request is pending,
// or -1 when the handlers could not be installed (the signals then keep their old actions).
int Install();

// Takes the pending requests: the number of the last signal received, 0 when none is pending.
int Take();

// Whether a request is pending, without taking it: the event loop still gets it. Cheap enough
// for a wait to ask between its steps; false when the handlers are not installed.
bool Pending();

// The descriptor that is readable while a request is pending (for a wait to wake on), or -1
// when the handlers are not installed.
int Descriptor();

// Restores the previous actions and releases the descriptor.
void Uninstall();

} // namespace TerminationSignals
