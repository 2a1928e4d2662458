/*
 * Makes a fresh directory, makes it the current directory while a TempCurrentDir lives, then
 * restores the previous one and deletes the directory tree; WriteBytes and ReadBytes move a whole
 * file's bytes unchanged, with no line-end translation.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <unistd.h>
#endif

// A fresh directory that is the current directory while the object lives; removed afterwards,
// even when a test left parts of it read-only.
class TempCurrentDir {
public:
    explicit TempCurrentDir(
        const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : m_previous(std::filesystem::current_path()) {
#ifdef _WIN32
        // Shared by every instance in the process, so each attempt within one process tries a new
        // name.
        static std::atomic<int> counter{0};
        for (;;) {
            const std::filesystem::path candidate =
                base / ("quelmor-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(++counter));
            std::error_code ec;
            // A false return with no error code means the name is already taken, so the loop tries
            // the next number.
            if (std::filesystem::create_directory(candidate, ec)) {
                m_path = candidate;
                break;
            }
            // A set error code is a real failure; throwing here stops the loop from retrying
            // forever.
            if (ec) {
                throw std::runtime_error("cannot make " + candidate.string());
            }
        }
#else
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path it made.
        std::string pattern = (base / "quelmor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
#endif
        std::filesystem::current_path(m_path);
    }
    ~TempCurrentDir() {
        std::error_code ec;
        // The error_code overloads keep the destructor from throwing, and moving out first means
        // the directory is no longer current when it is deleted.
        std::filesystem::current_path(m_previous, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                // Giving the owner full rights on each directory lets remove_all get into
                // directories a test made read-only and delete what they hold; symlinks are
                // skipped.
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            }
        }
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempCurrentDir(const TempCurrentDir&) = delete;
    TempCurrentDir& operator=(const TempCurrentDir&) = delete;

    const std::filesystem::path& path() const {
        return m_path;
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A missing or unreadable file gives an empty string rather than an error.
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
