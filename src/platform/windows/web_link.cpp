/*
 * Hands a web address or a local document to the shell's default handler and reports whether the
 * shell took it. A document must be an existing file, not a directory, ending in .html, .htm, .txt
 * or .pdf in any case; its UTF-8 path is widened so ShellExecuteW gets non-ANSI names intact.
 */
#include "platform/web_link.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

bool OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        return false;
    }
    const HINSTANCE result =
        ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; below are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

std::wstring Wide(const std::string& utf8) {
    // The first call only measures. An empty or unconvertible input measures 0 and gives an empty
    // string, which OpenDocument refuses.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

bool IsDocumentName(const std::wstring& path) {
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos) {
        return false;
    }
    // The text from the last dot on, lowercased: "Notes.PDF" gives ".pdf".
    std::wstring kind = path.substr(dot);
    for (wchar_t& c : kind) {
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return kind == L".html" || kind == L".htm" || kind == L".txt" || kind == L".pdf";
}

} // namespace

bool OpenDocument(const std::string& path) {
    const std::wstring file = Wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (file.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !IsDocumentName(file)) {
        return false;
    }
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}
