#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// Whole-file access for small text files that a second copy of the program may change at the
// same time. A reader never sees a half-written file: every change replaces the file at once.

enum class FileReadStatus {
    Ok,       // bytes hold the whole file
    Missing,  // there is no file of that name
    Failed,   // something is there but it cannot be read as a regular file
    TooLarge, // the file is longer than the caller takes; nothing of it was read
};

// Reads the whole file into bytes (left empty unless Ok). A file longer than maxSize is not
// read at all (its size is looked at first), nor one that grows past maxSize while it is read.
FileReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize);

// How long a writer waits at most for another one to let go of the lock.
inline constexpr std::chrono::milliseconds LockWaitLimit{2000};

// Replaces the file by edit(its current bytes), or creates it when there is none (edit then
// gets empty bytes). An exclusive advisory lock is held from the read to the replacement, so
// two writers never lose each other's changes; the new bytes go to a temporary file in the
// same directory, are flushed to disk and then renamed over the old file, which keeps its mode.
// Returns false, leaving the old file as it was, when the file exists but cannot be read, is
// read-only or is longer than maxSize, when the new bytes would be longer than maxSize, when the
// directory cannot take the new file, or when the lock is not to be had: someone else holds it
// for longer than lockWait, or holds it while a request to end the program is pending (see
// TerminationSignals::Pending), however and whenever that came; the request is left pending for
// the event loop. The wait is spent in short steps, never in one blocking call. Exceptions from
// edit pass through and leave the old file as it was too.
bool ReplaceFileLocked(const std::string& path,
                       const std::function<std::string(const std::string&)>& edit,
                       std::size_t maxSize, std::chrono::milliseconds lockWait = LockWaitLimit);
