#pragma once

// The folders an export writes into are made when they are missing (the CSV log's default
// place in a fresh home, say), for their owner only.

#include <string>

// Makes every missing folder on the way to `file`, mode 0700. Empty on success, else why not.
std::string MakeFoldersFor(const std::string& file);
