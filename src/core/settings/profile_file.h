#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Private-profile files: 8-bit text, "[Section]" lines opening sections and "key=value" lines in
// them. Section and key names match without regard to (ASCII) case, and where a name appears
// more than once the first one in the file counts. Lines are ended by CR LF, LF or a lone CR;
// lines starting with ";" are comments; blanks (spaces, tabs) around names and values do not
// count; a UTF-8 byte-order mark at the very start is skipped.

// Longest value text a read gives back; a longer value is cut to this length.
inline constexpr std::size_t MaxProfileValue = 2047;

// Largest file taken, far beyond any file of settings a person keeps. A longer file reads as
// empty without being read (it costs what a small one costs) and is never rewritten; neither is
// a write made that would make a file longer than this.
inline constexpr std::size_t MaxProfileFileSize = std::size_t{1} << 20;

// The line ending of a settings file this program starts: the host's own. Windows' own profile
// functions write CR LF there; elsewhere text files end their lines with LF.
#ifdef _WIN32
inline constexpr std::string_view HostLineEnd = "\r\n";
#else
inline constexpr std::string_view HostLineEnd = "\n";
#endif

// The bytes of one private-profile file, read and edited in memory. An edit changes only the
// value of the key it writes, or adds one line (and a section line) where the key is missing;
// every other byte, the file's line endings among them, stays as it was. A text without a line
// ending of its own yet (a new file) takes `lineEnd` for the lines added to it.
class ProfileText {
public:
    explicit ProfileText(std::string bytes = {}, std::string_view lineEnd = "\n")
        : m_bytes(std::move(bytes)), m_lineEnd(lineEnd) {}

    const std::string& bytes() const { return m_bytes; }
    std::string takeBytes() { return std::move(m_bytes); }

    // The value text of the key, empty when the section or the key is missing. The first read
    // goes through the text once and notes where every key's value lies; later reads (until the
    // next write) look their key up there.
    std::string read(std::string_view section, std::string_view key) const;

    // Sets the key's value text, adding the section and the key as needed. A new line takes the
    // file's first line ending (the text's `lineEnd` for a file that has none yet). Throws
    // std::invalid_argument for names or values that the line syntax cannot carry (line breaks, "="
    // in a key, ...).
    void write(std::string_view section, std::string_view key, std::string_view value);

private:
    // Where a key line lies in m_bytes: its section's name, its key and its value.
    struct Entry {
        std::size_t sectionBegin;
        std::size_t sectionLength;
        std::size_t keyBegin;
        std::size_t keyLength;
        std::size_t valueBegin;
        std::size_t valueLength;
    };
    void buildIndex() const;

    std::string m_bytes;
    std::string m_lineEnd;
    // Every key line in a section, sorted by section and key name without regard to case and, for
    // equal names, in file order; empty until the first read after a change.
    mutable std::vector<Entry> m_index;
    mutable bool m_indexed = false;
};

// The value text of a key in the file at path; empty when the file cannot be read.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key);

// Writes a key's value text into the file at path, atomically and under the file's lock. A file
// made by the write, or one without a line ending yet, gets the host's (HostLineEnd).
// Returns false when the write cannot be done; the file is then left as it was.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
