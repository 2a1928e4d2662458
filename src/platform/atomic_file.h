#pragma once

#include <functional>
#include <string>

// Whole-file access for small text files that a second copy of the program may change at the
// same time. A reader never sees a half-written file: every change replaces the file at once.

enum class FileReadStatus {
    Ok,      // bytes hold the whole file
    Missing, // there is no file of that name
    Failed,  // something is there but it cannot be read as a regular file
};

// Reads the whole file into bytes (left empty unless Ok).
FileReadStatus ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file by edit(its current bytes), or creates it when there is none (edit then
// gets empty bytes). An exclusive advisory lock is held from the read to the replacement, so
// two writers never lose each other's changes; the new bytes go to a temporary file in the
// same directory, are flushed to disk and then renamed over the old file, which keeps its mode.
// Returns false, leaving the old file as it was, when the file exists but cannot be read or is
// read-only, or when the directory cannot take the new file. Exceptions from edit pass through
// and leave the old file as it was too.
bool ReplaceFileLocked(const std::string& path,
                       const std::function<std::string(const std::string&)>& edit);
