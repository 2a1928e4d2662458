#pragma once

// The files of the web page (tools/monitor/web/), built into the program: the build turns each
// into a string in a generated source, so the program never reads them from disk.

#include <span>
#include <string_view>

struct WebFile {
    std::string_view name; // "index.html", "monitor.js", ...
    std::string_view contents;
};

std::span<const WebFile> WebFiles();
