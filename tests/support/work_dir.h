#pragma once

// A fresh temporary working directory for one test: the program finds its Quelmor.ini there.
// The previous working directory comes back when it goes.

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
// On Windows a file is read-only by its attribute, which the settings writer honours; a
// folder's read-only attribute keeps nothing out, so the file's is the one that counts.
class WorkDir {
public:
    WorkDir() {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path.empty() && !error; ++attempt) {
            const fs::path candidate = base / ("quelmor-test-" + std::to_string(random()));
            if (fs::create_directory(candidate, error)) {
                path = candidate.string();
            }
        }
        m_previous = fs::current_path(error).string();
        if (path.empty() || error) {
            std::abort();
        }
        fs::current_path(path, error);
        if (error) {
            std::abort();
        }
    }
    ~WorkDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path + "/Quelmor.ini", fs::perms::owner_write, fs::perm_options::add,
                        ignored);
        fs::current_path(m_previous, ignored);
        fs::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    void writeSettings(const std::string& text) const {
        std::ofstream(path + "/Quelmor.ini") << text;
    }
    bool hasSettings() const {
        std::error_code ignored;
        return std::filesystem::exists(path + "/Quelmor.ini", ignored);
    }
    std::string settingsText() const {
        std::ifstream in(path + "/Quelmor.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings file becomes read-only.
    void makeReadOnly() const {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path + "/Quelmor.ini", fs::perms::owner_write, fs::perm_options::remove,
                        ignored);
    }

    std::string path;

private:
    std::string m_previous;
};

// Nothing to give up on Windows: the read-only attribute holds for every user.
class WithoutDacOverride {
public:
    WithoutDacOverride() {}
    ~WithoutDacOverride() {}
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
