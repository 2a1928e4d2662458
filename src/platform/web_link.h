#pragma once

#include <string>
#include <string_view>

// Opening a web address in the user's default browser. Only http and https addresses are
// opened: anything else handed to the shell could start a program or open a file.

inline bool IsWebAddress(std::string_view address) {
    const auto startsWith = [&](std::string_view prefix) {
        if (address.size() <= prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = address[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) {
        return false;
    }
    // Control characters and blanks have no place in an address (nor quotes, for the shell).
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"') {
            return false;
        }
    }
    return true;
}

// Hands the address to the shell (Windows: ShellExecuteA with the default verb). False, with
// nothing started, for an address that IsWebAddress refuses or that the shell could not open.
// The Qt windows open their links through Qt instead.
bool OpenWebAddress(const std::string& address);

// Opens a local file (UTF-8 path) with the shell's handler for its kind (Windows: ShellExecuteW
// with "open"). False, with nothing started, when the path names no existing plain file of a
// document kind (.html, .htm, .txt, .pdf), so that no program can be started this way, or when
// the shell could not open it.
bool OpenDocument(const std::string& path);
