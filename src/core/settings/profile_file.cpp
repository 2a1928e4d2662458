/*
 * Reads and edits private-profile text in memory and on disk. ProfileText::read walks every line
 * once on first use and records the byte offsets of each key line's section name, key and value.
 * It stable-sorts those records by case-insensitive section, then key, and binary-searches them;
 * the stable sort keeps file order among equal names, so a read finds the first occurrence in the
 * file. ProfileText::write uses find, a single scan that locates either the first matching key or
 * the place a new line goes, and then splices bytes in place. Each write drops the index, because
 * its offsets no longer hold.
 */
#include "core/settings/profile_file.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// Skipped only when it opens the buffer (bodyStart); a mark anywhere else is ordinary text.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equality ignoring ASCII case only; bytes outside A–Z, UTF-8 ones among them, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Strips spaces and tabs only and returns a view into the same buffer; find and buildIndex turn
// its data() pointer back into a byte offset. Example: " a\t" gives "a".
std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b])) {
        ++b;
    }
    while (e > b && isBlank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

std::size_t bodyStart(std::string_view bytes) {
    return bytes.starts_with(Bom) ? Bom.size() : 0;
}

// Where a key's value lies, or where a missing key would go.
struct Found {
    bool key = false; // the value lies at [valueBegin, valueEnd)
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    // insertAt ends up after the header line or after the last "key=value" line of the first such
    // section, so a new key follows the existing keys rather than any trailing comments or blank
    // lines.
    bool section = false; // the first section of that name exists; a new key goes at insertAt
    std::size_t insertAt = 0;
    // False when the anchor is the file's last line with no break; write then puts the break
    // before the new entry instead of after it.
    bool anchorEnded = true; // the line before insertAt ends in a line break
};

// One line of the file from pos: its text without the line break, where its content starts
// after leading blanks, where the text ends and where the next line begins (a CR LF, a lone
// CR or a lone LF ends a line).
struct Line {
    std::string_view text;
    std::size_t lead = 0;
    std::size_t contentEnd = 0;
    std::size_t lineEnd = 0;
};

Line lineAt(std::string_view all, std::size_t pos) {
    Line at;
    // Example: "a\r\nb" from 0 gives contentEnd 1 and lineEnd 3. A last line without a break has
    // lineEnd == contentEnd, which is how anchorEnded is judged.
    at.contentEnd = all.find_first_of("\r\n", pos);
    at.lineEnd = all.size();
    if (at.contentEnd == std::string_view::npos) {
        at.contentEnd = all.size();
    } else {
        const bool crlf = all[at.contentEnd] == '\r' && at.contentEnd + 1 < all.size() &&
                          all[at.contentEnd + 1] == '\n';
        at.lineEnd = at.contentEnd + (crlf ? 2 : 1);
    }
    at.text = all.substr(pos, at.contentEnd - pos);
    while (at.lead < at.text.size() && isBlank(at.text[at.lead])) {
        ++at.lead;
    }
    return at;
}

// One pass over the lines, the section and key matching kept together with the line scan.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Found find(std::string_view all, std::string_view section, std::string_view key) {
    Found found;
    bool inSection = false; // the current section has the name
    bool inFirst = false;   // ... and is the first of that name
    std::size_t pos = bodyStart(all);
    while (pos < all.size()) {
        const Line at = lineAt(all, pos);
        const std::string_view line = at.text;
        const std::size_t lead = at.lead;
        const std::size_t contentEnd = at.contentEnd;
        const std::size_t lineEnd = at.lineEnd;

        // The name is what follows '[' up to the first ']', or to the line's end without one: "  [
        // Sensors ] x" names "Sensors".
        if (lead < line.size() && line[lead] == '[') {
            std::string_view name = line.substr(lead + 1);
            name = name.substr(0, name.find(']'));
            inSection = sameName(trim(name), section);
            // Later sections of the same name still match keys through inSection but never move
            // insertAt.
            inFirst = inSection && !found.section;
            if (inFirst) {
                found.section = true;
                found.insertAt = lineEnd;
                found.anchorEnded = lineEnd > contentEnd;
            }
        } else if (inSection && lead < line.size() && line[lead] != ';') {
            const std::size_t eq = line.find('=', lead);
            if (eq != std::string_view::npos) {
                if (sameName(trim(line.substr(lead, eq - lead)), key)) {
                    const std::string_view rest = line.substr(eq + 1);
                    const std::string_view value = trim(rest);
                    found.key = true;
                    // An empty value's place is after the blanks that follow "=".
                    found.valueBegin =
                        pos + eq + 1 + static_cast<std::size_t>(value.data() - rest.data());
                    // Example: the line "k =  v " at pos gives eq 2, rest "  v ", value "v", so
                    // valueBegin is pos + 5 and valueEnd is pos + 6.
                    found.valueEnd = found.valueBegin + value.size();
                    return found;
                }
                if (inFirst) {
                    found.insertAt = lineEnd;
                    found.anchorEnded = lineEnd > contentEnd;
                }
            }
        }
        pos = lineEnd;
    }
    return found;
}

// The file's own line ending: that of its first line; `none` for a file without one.
std::string_view lineEnding(std::string_view all, std::string_view none) {
    // Only the first break counts: "[A]\r\nk=1\n" gives "\r\n" even though later lines use LF.
    const std::size_t at = all.find_first_of("\r\n", bodyStart(all));
    if (at == std::string_view::npos) {
        return none;
    }
    if (all[at] == '\n') {
        return "\n";
    }
    return at + 1 < all.size() && all[at + 1] == '\n' ? "\r\n" : "\r";
}

void checkName(std::string_view name, std::string_view forbidden, const char* what) {
    // A leading '[' or ';' would read back as a section header or a comment, and blanks at either
    // end would be trimmed away on reading, so such names could never be found again.
    const bool bad = name.empty() || trim(name).size() != name.size() ||
                     name.find_first_of(forbidden) != std::string_view::npos ||
                     name.front() == '[' || name.front() == ';';
    if (bad) {
        throw std::invalid_argument(std::string("a private-profile file cannot hold the ") + what +
                                    " \"" + std::string(name) + "\"");
    }
}

} // namespace

namespace {

// Names compared without regard to ASCII case, in a fixed order.
int compareNames(std::string_view a, std::string_view b) {
    // Equal exactly where sameName is, so the sorted index matches keys as find does; otherwise
    // shorter names sort before longer ones that they prefix.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

// Called from the const read, hence the mutable index fields; it records the trimmed name, key and
// value offsets of every key line in any section.
void ProfileText::buildIndex() const {
    // The same walk as find(), recording every key line instead of stopping at one.
    m_index.clear();
    const std::string_view all = m_bytes;
    bool inSection = false;
    std::size_t sectionBegin = 0;
    std::size_t sectionLength = 0;
    std::size_t pos = bodyStart(all);
    while (pos < all.size()) {
        const Line at = lineAt(all, pos);
        const std::string_view line = at.text;
        const std::size_t lead = at.lead;
        const std::size_t lineEnd = at.lineEnd;
        if (lead < line.size() && line[lead] == '[') {
            std::string_view name = line.substr(lead + 1);
            name = trim(name.substr(0, name.find(']')));
            inSection = true;
            sectionBegin = static_cast<std::size_t>(name.data() - all.data());
            sectionLength = name.size();
        } else if (inSection && lead < line.size() && line[lead] != ';') {
            const std::size_t eq = line.find('=', lead);
            if (eq != std::string_view::npos) {
                const std::string_view key = trim(line.substr(lead, eq - lead));
                const std::string_view value = trim(line.substr(eq + 1));
                m_index.push_back({sectionBegin, sectionLength,
                                   static_cast<std::size_t>(key.data() - all.data()), key.size(),
                                   static_cast<std::size_t>(value.data() - all.data()),
                                   value.size()});
            }
        }
        pos = lineEnd;
    }
    // Stable, so duplicate section/key pairs keep file order and lower_bound reaches the one that
    // comes first in the file.
    std::stable_sort(m_index.begin(), m_index.end(), [&](const Entry& a, const Entry& b) {
        const int bySection = compareNames(all.substr(a.sectionBegin, a.sectionLength),
                                           all.substr(b.sectionBegin, b.sectionLength));
        if (bySection != 0) {
            return bySection < 0;
        }
        return compareNames(all.substr(a.keyBegin, a.keyLength),
                            all.substr(b.keyBegin, b.keyLength)) < 0;
    });
    m_indexed = true;
}

std::string ProfileText::read(std::string_view section, std::string_view key) const {
    if (!m_indexed) {
        buildIndex();
    }
    const std::string_view all = m_bytes;
    const auto order = [&](const Entry& e, int) {
        const int bySection = compareNames(all.substr(e.sectionBegin, e.sectionLength), section);
        return bySection != 0 ? bySection < 0
                              : compareNames(all.substr(e.keyBegin, e.keyLength), key) < 0;
    };
    // The names searched for are captured by the comparator; the value 0 only fills lower_bound's
    // signature.
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), 0, order);
    if (it == m_index.end() ||
        compareNames(all.substr(it->sectionBegin, it->sectionLength), section) != 0 ||
        compareNames(all.substr(it->keyBegin, it->keyLength), key) != 0) {
        return {};
    }
    // Example: a 3000-byte value returns its first 2047 bytes (MaxProfileValue).
    return m_bytes.substr(it->valueBegin, std::min(it->valueLength, MaxProfileValue));
}

void ProfileText::write(std::string_view section, std::string_view key, std::string_view value) {
    // Cleared first, so even a throwing call leaves the next read to rebuild from the current
    // bytes.
    m_indexed = false;
    m_index.clear();
    checkName(section, "\r\n]", "section name");
    checkName(key, "\r\n=", "key");
    // Blanks at either end of a value are written as given but trimmed when read back.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        throw std::invalid_argument("a private-profile value cannot hold a line break");
    }

    const Found found = find(m_bytes, section, key);
    if (found.key) {
        // Only the value's bytes change; the key's spelling and the blanks around "=" stay.
        m_bytes.replace(found.valueBegin, found.valueEnd - found.valueBegin, value);
        return;
    }
    const std::string eol(lineEnding(m_bytes, m_lineEnd));
    std::string entry(key);
    entry += '=';
    entry += value;
    if (found.section) {
        // Example: in "[A]\nk=1" without a final break, "\nn=2" is appended, giving
        // "[A]\nk=1\nn=2", still unterminated; otherwise "n=2" plus the break goes at the start of
        // the next line.
        m_bytes.insert(found.insertAt, found.anchorEnded ? entry + eol : eol + entry);
        return;
    }
    // Gives the new header a line of its own; a buffer holding only the byte-order mark, or
    // nothing, gets no leading break.
    if (m_bytes.size() > bodyStart(m_bytes) && !isLineBreak(m_bytes.back())) {
        m_bytes += eol;
    }
    m_bytes += '[';
    m_bytes += section;
    m_bytes += ']';
    m_bytes += eol;
    m_bytes += entry;
    m_bytes += eol;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key) {
    std::string bytes;
    // Any failed reading, an oversized file among them, reads as an empty value.
    if (ReadWholeFile(path, bytes, MaxProfileFileSize) != FileReadStatus::Ok) {
        return {};
    }
    return ProfileText(std::move(bytes)).read(section, key);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    return ReplaceFileLocked(
        path,
        [&](const std::string& old) {
            // HostLineEnd applies only when the old text has no line break of its own.
            ProfileText text(old, HostLineEnd);
            text.write(section, key, value);
            return text.takeBytes();
        },
        MaxProfileFileSize);
}
