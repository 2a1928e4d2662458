#pragma once

// A fresh temporary working directory for one test: the program finds its Quelmor.ini there.
// The previous working directory comes back when it goes.

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#ifdef _WIN32

// Windows: a fresh folder under the temporary folder; read-only is the file's attribute, which
// every writer there respects.
class WorkDir {
public:
    WorkDir() : m_previous(std::filesystem::current_path()) {
        static int counter = 0;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path candidate =
                base / ("quelmor-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(++counter));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path = candidate.string();
                break;
            }
            if (ec) {
                std::abort();
            }
        }
        std::filesystem::current_path(path);
    }
    ~WorkDir() {
        SetFileAttributesA((path + "\\Quelmor.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    void writeSettings(const std::string& text) const {
        std::ofstream(path + "\\Quelmor.ini", std::ios::binary) << text;
    }
    bool hasSettings() const {
        return GetFileAttributesA((path + "\\Quelmor.ini").c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::string settingsText() const {
        std::ifstream in(path + "\\Quelmor.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings file becomes read-only.
    void makeReadOnly() const {
        SetFileAttributesA((path + "\\Quelmor.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    }

    std::string path;

private:
    std::filesystem::path m_previous;
};

// Nothing to give up on Windows: the read-only attribute holds for every user.
class WithoutDacOverride {
public:
    WithoutDacOverride() {}
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;
};

#else

class WorkDir {
public:
    WorkDir() {
        char pattern[] = "/tmp/quelmor-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
        char* previous = getcwd(nullptr, 0);
        m_previous = previous ? previous : "/";
        std::free(previous);
        if (path.empty() || chdir(path.c_str()) != 0) {
            std::abort();
        }
    }
    ~WorkDir() {
        chmod(path.c_str(), 0700);
        chmod((path + "/Quelmor.ini").c_str(), 0600);
        [[maybe_unused]] const int back = chdir(m_previous.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    void writeSettings(const std::string& text) const {
        std::ofstream(path + "/Quelmor.ini") << text;
    }
    bool hasSettings() const { return access((path + "/Quelmor.ini").c_str(), F_OK) == 0; }
    std::string settingsText() const {
        std::ifstream in(path + "/Quelmor.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings file and its directory become read-only.
    void makeReadOnly() const {
        chmod((path + "/Quelmor.ini").c_str(), 0444);
        chmod(path.c_str(), 0555);
    }

    std::string path;

private:
    std::string m_previous;
};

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
