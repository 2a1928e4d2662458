#include "folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string MakeFoldersFor(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::filesystem::path along;
    for (const std::filesystem::path& part : folder) {
        along /= part;
        if (mkdir(along.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot make the folder " + along.string() + ": " + std::strerror(errno);
        }
    }
    return {};
}
