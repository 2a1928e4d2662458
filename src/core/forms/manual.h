#pragma once

#include <string>
#include <string_view>

// Quelmor's manual is its README made into a web page, installed with the program so that
// "Website" works without a network: on Unix systems under the documentation folder beside the
// program's (/usr/bin/quelmor reads /usr/share/doc/quelmor/README.html), on Windows in the
// program's own folder.
inline constexpr const char* ManualFileName = "README.html";

enum class InstallLayout { Unix, Windows };

#ifdef _WIN32
inline constexpr InstallLayout HostLayout = InstallLayout::Windows;
#else
inline constexpr InstallLayout HostLayout = InstallLayout::Unix;
#endif

// Where the manual of the program at `programFile` (its full path) is installed. Windows paths
// take either slash. Empty when the path names no folder.
std::string ManualPath(std::string_view programFile, InstallLayout layout = HostLayout);

// Whether a file is at `path` (UTF-8).
bool ManualInstalled(const std::string& path);

// The manual of the program at `programFile`: where it is installed (ManualPath), else, on Unix
// systems, where a build made it for every program of that build, in the same place below one
// of the folders above the program's (build/tools/demo/quelmor-demo finds
// build/share/doc/quelmor/README.html; a Windows build puts every program beside it). Empty when
// it is in none of them.
std::string FindManual(std::string_view programFile, InstallLayout layout = HostLayout);

// The text of the error shown when the manual is not where it belongs.
std::string ManualMissingText(const std::string& path);
// The text of the error shown when no program could be asked to open the manual.
std::string ManualUnopenedText(const std::string& path);
