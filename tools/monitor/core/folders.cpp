/*
 * Creates the missing folders on the way to a file, one path component at a time.
 */
#include "folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string MakeFoldersFor(const std::string& file, mode_t mode) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::filesystem::path along;
    for (const std::filesystem::path& part : folder) {
        along /= part;
        // EEXIST lets an existing folder pass untouched; only folders made here get chmod. A bare
        // file name has no folder and makes nothing.
        if (mkdir(along.c_str(), mode) == 0) {
            // The umask may have taken bits that the folder's readers need.
            if (chmod(along.c_str(), mode) != 0) {
                return "cannot set the mode of the folder " + along.string() + ": " +
                       std::strerror(errno);
            }
        } else if (errno != EEXIST) {
            return "cannot make the folder " + along.string() + ": " + std::strerror(errno);
        }
    }
    return {};
}
