/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes in a non-blocking pipe that the event loop reads.
 * Install must come first: it creates the pipe and sets the handlers, saving the old actions.
 * Until then Take, Pending and Descriptor report nothing. Uninstall puts those actions back and
 * closes the pipe.
 */
#include "platform/termination_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, read by the event loop. Both ends are non-blocking so that a
// burst of signals can never block the handler.
int g_pipe[2] = {-1, -1};
// The actions that were replaced, in the order of handledSignals; Uninstall puts them back, and so
// does a failed Install.
struct sigaction g_previous[handledSignals.size()];
bool g_installed = false;

extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    // The write may set errno, and the code the signal interrupted must find its own value
    // unchanged.
    errno = savedErrno;
}

void closePipe() {
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

} // namespace

namespace TerminationSignals {

int Install() {
    if (g_installed) {
        return g_pipe[0];
    }
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) {
        // All three are blocked while any of their handlers runs, so one handler never interrupts
        // another.
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        if (sigaction(handledSignals[i], &action, &g_previous[i]) != 0) {
            // Undoes the handlers set so far, so a failure leaves every signal with its old
            // action.
            for (std::size_t j = 0; j < i; ++j) {
                sigaction(handledSignals[j], &g_previous[j], nullptr);
            }
            closePipe();
            return -1;
        }
    }
    g_installed = true;
    return g_pipe[0];
}

int Take() {
    if (!g_installed) {
        return 0;
    }
    int last = 0;
    unsigned char byte = 0;
    // Drains the pipe, since the non-blocking read fails once it is empty. After SIGINT and then
    // SIGTERM, this returns SIGTERM's number.
    while (read(g_pipe[0], &byte, 1) == 1) {
        last = byte;
    }
    return last;
}

bool Pending() {
    if (!g_installed) {
        return false;
    }
    pollfd request{g_pipe[0], POLLIN, 0};
    return poll(&request, 1, 0) > 0 && (request.revents & POLLIN) != 0;
}

int Descriptor() {
    return g_installed ? g_pipe[0] : -1;
}

void Uninstall() {
    if (!g_installed) {
        return;
    }
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        sigaction(handledSignals[i], &g_previous[i], nullptr);
    }
    g_installed = false;
    closePipe();
}

} // namespace TerminationSignals
