#pragma once

// The folders an export writes into are made when they are missing (the CSV log's default
// place in a fresh home, say): for their owner only where the file is private (the log), and
// readable by everyone where another user's program must read the file (node_exporter's
// textfile collector runs as a user of its own).

#include <sys/types.h>

#include <string>

// Makes every missing folder on the way to `file` with exactly `mode` (whatever the umask);
// folders that exist are left as they are. Empty on success, else why not.
std::string MakeFoldersFor(const std::string& file, mode_t mode);
