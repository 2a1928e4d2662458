/*
 * Builds and recognizes the names of temporary files, makes the random-looking tag in those names,
 * reads a file's bytes through a caller's chunk reader under a size cap, and runs a
 * FileReplacement through its steps. ReplaceInSteps calls lock, removeStaleTemps, readOld, the
 * edit and writeNew in that order, and stops at the first step that returns false. Each host
 * supplies the steps.
 */
#include "platform/file_replacement.h"

#include <algorithm>

namespace {

constexpr std::string_view TempInfix = ".tmp-";
constexpr std::size_t TempTagLength = 6;

bool isTagCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string TempFilePrefix(const std::string& name) {
    return "." + name + std::string(TempInfix);
}

// Example: the prefix ".settings.tmp-" (14 characters) matches ".settings.tmp-aB3x9Z" (20
// characters), but not a name with a seventh tag character or with a dot inside the tag.
bool IsTempFileOf(std::string_view entry, std::string_view prefix) {
    return entry.size() == prefix.size() + TempTagLength &&
           entry.substr(0, prefix.size()) == prefix &&
           std::ranges::all_of(entry.substr(prefix.size()), isTagCharacter);
}

std::string TempFileTag(std::uint64_t clock, std::uint64_t processId) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t counter = 0;
    // The static counter changes the mix on each call, so two calls in one process with the same
    // clock reading still get different tags.
    std::uint64_t x = clock ^ (processId << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
    std::string tag;
    for (std::size_t i = 0; i < TempTagLength; ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        // sizeof letters - 1 leaves out the terminating NUL, so x % 62 always picks a letter or a
        // digit.
        tag += letters[x % (sizeof letters - 1)];
    }
    return tag;
}

FileReadStatus ReadBounded(std::uint64_t size, std::string& bytes, std::size_t maxSize,
                           const ReadChunk& read) {
    bytes.clear();
    if (size > maxSize) {
        return FileReadStatus::TooLarge;
    }
    // The cast cannot truncate: size is at most maxSize here, and maxSize is a size_t.
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        const std::optional<std::size_t> got = read(buffer, sizeof buffer);
        if (!got) {
            bytes.clear();
            return FileReadStatus::Failed;
        }
        if (*got == 0) {
            return FileReadStatus::Ok;
        }
        // The chunk is tested against the room that is left, not against bytes.size() + *got, so
        // the sum cannot overflow. Example: maxSize 100, 90 bytes held and 11 more arrive; 11 > 10
        // gives TooLarge.
        if (*got > maxSize - bytes.size()) {
            bytes.clear();
            return FileReadStatus::TooLarge;
        }
        bytes.append(buffer, *got);
    }
}

bool ReplaceInSteps(FileReplacement& steps,
                    const std::function<std::string(const std::string&)>& edit,
                    std::size_t maxSize) {
    if (!steps.lock()) {
        return false;
    }
    steps.removeStaleTemps();
    std::string old;
    if (!steps.readOld(old)) {
        return false; // whatever cannot be read whole cannot be rewritten without losing some
    }
    const std::string bytes = edit(old);
    // The same maxSize bounds reads, so a longer result could never be read back.
    if (bytes.size() > maxSize) {
        return false; // it would read as defaults from then on
    }
    return steps.writeNew(bytes);
}
