/*
 * Formats the monitor's stderr lines and decides once whether they carry journal priority
 * prefixes. IsJournalStream compares the device and inode named in $JOURNAL_STREAM with those of
 * the descriptor. JournalLine builds the text, and Say joins the two and hands the line to the
 * stderr queue.
 */
#include "journal_line.h"

#include "stderr_lines.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool IsJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr) {
        return false;
    }
    const std::string_view text(journalStream);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const char* end = text.data() + text.size();
    const auto [devEnd, devError] = std::from_chars(text.data(), text.data() + colon, device);
    const auto [inoEnd, inoError] = std::from_chars(text.data() + colon + 1, end, inode);
    // Both numbers must parse whole: "8:12x" fails because inoEnd stops short of the end, and
    // ":12" fails because from_chars finds no digits.
    if (devError != std::errc() || inoError != std::errc() || devEnd != text.data() + colon ||
        inoEnd != end) {
        return false;
    }
    struct stat st {};
    return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string JournalLine(Priority priority, std::string_view text, bool journal) {
    std::string line;
    if (journal) {
        line += '<';
        // Priority::Warning gives "<4>quelmor-monitor: text\n".
        line += std::to_string(static_cast<int>(priority));
        line += '>';
    }
    line += "quelmor-monitor: ";
    line += text;
    line += '\n';
    return line;
}

void Say(Priority priority, std::string_view text) {
    // A function-local static, so the environment and descriptor 2 are checked on the first Say
    // only; later changes to either are not seen.
    static const bool journal = IsJournalStream(2, std::getenv("JOURNAL_STREAM"));
    std::string line = JournalLine(priority, text, journal);
    line.pop_back(); // the queue adds the line end
    SayOnStderr(std::move(line));
}
