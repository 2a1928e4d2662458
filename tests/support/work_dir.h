#pragma once

// The one working-directory fixture of the tests: a fresh directory that is the current
// directory while the object lives, where the program finds its Quelmor.ini. The previous
// working directory comes back when it goes, and the directory is removed even when a test left
// parts of it read-only.

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

// A text written with LF line ends, as the program writes it into a file it makes: with the
// line ends of the host's own text files (CR LF on Windows).
inline std::string AsNewFile(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
#else
    return text;
#endif
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorkDir {
public:
    explicit WorkDir(const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : m_previous(std::filesystem::current_path()), m_path(makeDirectory(base)) {
        std::filesystem::current_path(m_path);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        // Whatever a test made read-only becomes writable again (on Windows this clears the
        // read-only attribute), so that everything can go.
        const auto writable = [&ec](const std::filesystem::path& p) {
            std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        };
        writable(m_path);
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec)) {
                writable(it->path());
            }
        }
        std::filesystem::remove_all(m_path, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // The settings file of a program started here.
    std::filesystem::path settingsPath() const { return m_path / "Quelmor.ini"; }
    void writeSettings(const std::string& text) const { WriteBytes(settingsPath(), text); }
    // Whether anything (a file, or a directory put there) is where the settings file goes.
    bool hasSettings() const {
        std::error_code ec;
        return std::filesystem::exists(settingsPath(), ec);
    }
    std::string settingsText() const { return ReadBytes(settingsPath()); }
    // No settings file, and nothing in its place.
    void clearSettings() const {
        std::error_code ec;
        std::filesystem::remove_all(settingsPath(), ec);
    }
    // A directory where the settings file should be: every write is refused, even for root.
    void blockWrites() const {
        clearSettings();
        std::filesystem::create_directory(settingsPath());
    }
    // The settings file (and on POSIX its directory) becomes read-only.
    void makeReadOnly() const {
        namespace fs = std::filesystem;
        const fs::perms write =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        fs::permissions(settingsPath(), write, fs::perm_options::remove);
#ifndef _WIN32
        fs::permissions(m_path, write, fs::perm_options::remove);
#endif
    }

private:
    static std::filesystem::path makeDirectory(const std::filesystem::path& base) {
#ifdef _WIN32
        static std::atomic<int> counter{0};
        for (;;) {
            const std::filesystem::path candidate =
                base / ("quelmor-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(++counter));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                return candidate;
            }
            if (ec) {
                throw std::runtime_error("cannot make " + candidate.string());
            }
        }
#else
        std::string pattern = (base / "quelmor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed under " + base.string());
        }
        return pattern;
#endif
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

#ifdef _WIN32

// Nothing to give up on Windows: the read-only attribute holds for every user.
class WithoutDacOverride {
public:
    WithoutDacOverride() {}
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;
};

#else

// Root writes into read-only files and directories through CAP_DAC_OVERRIDE. While this lives,
// the calling thread goes without that capability (a no-op for other users), so a read-only
// file is read-only for the test too.
class WithoutDacOverride {
public:
    WithoutDacOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutDacOverride() {
        if (m_active) {
            syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

#endif
