#pragma once

// The monitor's lines for stderr (the journal's, under a user service), written on a thread of
// their own: whoever says a line never waits for whoever reads stderr, so a reader that stops
// reading (a full pipe, a stopped terminal) holds up neither the readouts nor a stop. While
// nothing is taken, at most StderrLinesKept lines wait; later ones are counted instead, and the
// count is said once there is room again.

#include <chrono>
#include <cstddef>
#include <string>

inline constexpr std::size_t StderrLinesKept = 256;

// Queues the line (a newline is added) for stderr.
void SayOnStderr(std::string line);

// Waits at most `limit` for the lines said so far to be written: at the end, so that the last
// words are not lost when stderr is read, and not waited for when it is not.
void FlushStderrLines(std::chrono::milliseconds limit);
