#pragma once

// The part of the whole-file access (atomic_file.h) that is the same on every host: the names of
// the temporary files, the bounded read of a file's bytes and the order of a replacement's
// steps. Each host's atomic_file.cpp brings the calls behind them.

#include "platform/atomic_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Temporary files are "." + name + ".tmp-" + six letters or digits, beside the file. A writer
// removes its own before it lets go of the lock, so any such file found while holding the lock
// was left by a writer that died.
std::string TempFilePrefix(const std::string& name);
// Whether a directory entry is a temporary file of the given prefix.
bool IsTempFileOf(std::string_view entry, std::string_view prefix);
// Six letters or digits for a new temporary file's name, mixed from a reading of a fast clock
// and the process id; a count of the calls keeps two tags of one process apart.
std::string TempFileTag(std::uint64_t clock, std::uint64_t processId);

// Reads a regular file of `size` bytes to its end through read (which gives the bytes it got,
// 0 at the end, nullopt on a failure). TooLarge when size is over maxSize, before anything is
// read, or when the file grows past maxSize meanwhile; bytes are left empty unless Ok.
using ReadChunk = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
FileReadStatus ReadBounded(std::uint64_t size, std::string& bytes, std::size_t maxSize,
                           const ReadChunk& read);

// One replacement of a file, its steps on the host.
class FileReplacement {
public:
    virtual ~FileReplacement() = default;
    // Takes the lock that every writer of the file takes, within the caller's wait, and checks
    // that the file may be replaced at all. The lock is held until the object goes.
    virtual bool lock() = 0;
    // Removes the temporary files that writers which died left beside the file.
    virtual void removeStaleTemps() = 0;
    // Reads the file as it is (empty when there is none); false when it cannot be read whole.
    virtual bool readOld(std::string& bytes) = 0;
    // Writes the bytes to a temporary file beside the old one, flushes it and puts it in the
    // old one's place at once.
    virtual bool writeNew(const std::string& bytes) = 0;
};

// The replacement in its order: lock, stale temporaries, the old bytes, edit, the new bytes
// (none longer than maxSize, which could not be read back). False as soon as a step fails.
bool ReplaceInSteps(FileReplacement& steps,
                    const std::function<std::string(const std::string&)>& edit,
                    std::size_t maxSize);
