#pragma once

// The monitor's lines on stderr. Under a systemd unit stderr is the journal's stream: each line
// then starts with its sd-daemon priority prefix ("<3>" error … "<7>" debug), so that
// `journalctl -p warning` finds every failure. Anywhere else (a terminal, a log file) the lines
// stay plain text.

#include <string>
#include <string_view>

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// Whether the descriptor is the journal's stream: $JOURNAL_STREAM ("device:inode", as systemd
// sets it) names the very file the descriptor stands for. A descriptor handed on to another
// program (a pipe, a file) is no longer that stream, and its lines go plain.
bool IsJournalStream(int fd, const char* journalStream);

// The line as it goes to stderr: "quelmor-monitor: " and the text, after the prefix when
// `journal`, with a line end.
std::string JournalLine(Priority priority, std::string_view text, bool journal);

// Queues the line for stderr (checked once against $JOURNAL_STREAM): see stderr_lines.h.
void Say(Priority priority, std::string_view text);
