/*
 * Works out where the program's manual lives from the program's own path, and checks that a file
 * is there. ManualPath derives the one installed place from the folder holding the program.
 * FindManual tries that place first; when the layout and the host are both Unix, it then walks up
 * the parent folders, looking for share/doc/quelmor below each. The two text builders give the
 * wording of the errors the main presenter throws when the manual is absent or cannot be opened.
 */
#include "core/forms/manual.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Windows paths split at either slash, Unix paths only at '/'.
std::string_view::size_type lastSeparator(std::string_view path, InstallLayout layout) {
    return layout == InstallLayout::Windows ? path.find_last_of("\\/") : path.rfind('/');
}

} // namespace

std::string ManualPath(std::string_view programFile, InstallLayout layout) {
    const auto end = lastSeparator(programFile, layout);
    if (end == std::string_view::npos) {
        return {};
    }
    const std::string_view folder = programFile.substr(0, end);
    if (layout == InstallLayout::Windows) {
        // The separator the path itself used is kept: C:\q\quelmor.exe gives C:\q\README.html.
        return std::string(folder) + programFile[end] + ManualFileName;
    }
    // The folder above the program's, by name when it has one (/usr/bin gives /usr).
    std::string prefix;
    const auto up = folder.rfind('/');
    const std::string_view last = up == std::string_view::npos ? folder : folder.substr(up + 1);
    // An empty, "." or ".." last folder, or one with no slash before it, cannot be dropped by
    // name, so "/.." is appended instead: ./quelmor gives ./../share/doc/quelmor/README.html.
    if (up != std::string_view::npos && !last.empty() && last != "." && last != "..") {
        prefix = std::string(folder.substr(0, up));
    } else {
        prefix = std::string(folder) + "/..";
    }
    return prefix + "/share/doc/quelmor/" + ManualFileName;
}

bool ManualInstalled(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // The bytes are read as UTF-8 through u8string. The error_code overload makes an absent or
    // unreadable path count as not installed rather than throwing.
    const std::u8string name(path.begin(), path.end());
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

std::string FindManual(std::string_view programFile, InstallLayout layout) {
    std::string installed = ManualPath(programFile, layout);
    if (ManualInstalled(installed)) {
        return installed;
    }
    // Windows programs, built or installed, have their manual beside them. The folders above a
    // path of another system's layout are not looked through.
    if (layout != InstallLayout::Unix || layout != HostLayout) {
        return {};
    }
    const std::u8string name(programFile.begin(), programFile.end());
    std::filesystem::path folder = std::filesystem::path(name).parent_path();
    // The walk ends at the root, whose parent_path is itself, or at an empty folder when the
    // program path was relative.
    while (!folder.empty()) {
        const std::filesystem::path place =
            layout == InstallLayout::Windows
                ? folder / ManualFileName
                : folder / "share" / "doc" / "quelmor" / ManualFileName;
        const std::u8string text = place.u8string();
        std::string candidate(text.begin(), text.end());
        if (ManualInstalled(candidate)) {
            return candidate;
        }
        std::filesystem::path up = folder.parent_path();
        if (up == folder) {
            break;
        }
        folder = std::move(up);
    }
    return {};
}

std::string ManualMissingText(const std::string& path) {
    return "The manual was not found. It belongs at " + path;
}

std::string ManualUnopenedText(const std::string& path) {
    return "No program was found to open the manual. It is at " + path;
}
