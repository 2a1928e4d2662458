#pragma once

// Shared areas made by a test the way the peers make theirs: on POSIX under names unique to the
// test, on Windows as named file mappings that live while the test holds them.

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32

// "quelmor-test-<pid>-<n>-<role>": unique across parallel test programs and within one.
inline std::string UniqueAreaName(const std::string& role) {
    static std::atomic<int> counter{0};
    return "quelmor-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
           role;
}

// Whether an area of that name exists (opened read-only, so the check never creates one).
inline bool AreaExists(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

inline std::size_t AreaSize(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) {
        throw std::runtime_error("no area " + name);
    }
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    return static_cast<std::size_t>(st.st_size);
}

inline int OpenDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// How many mappings of the named area this process has.
inline int AreaMappingsHere(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) {
        const std::size_t at = line.find("/dev/shm/" + name);
        // The name whole: "/dev/shm/<name>" at the end, or followed by " (deleted)".
        if (at != std::string::npos) {
            const std::size_t end = at + name.size() + 9;
            if (end == line.size() || line.compare(end, 10, " (deleted)") == 0) {
                ++count;
            }
        }
    }
    return count;
}

// Whether this process has any mapping of the named area.
inline bool AreaMappedHere(const std::string& name) {
    return AreaMappingsHere(name) > 0;
}

#endif

// An area created (never reused) by the test, filled with one byte value, removed at the end.
// Small areas are mapped here to whole pages: the bytes after the area's end up to the end of
// its last page lie in the same page that every other mapping of the area sees, so a write
// past the end by anyone shows up in tail().
class TestArea {
public:
#ifdef _WIN32
    // The view comes in whole pages: the bytes past the end up to the end of the last page are
    // tail(), filled like the area.
    TestArea(std::string name, std::size_t size, unsigned char fill)
        : m_name(std::move(name)), m_size(size) {
        m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       static_cast<DWORD>(size), m_name.c_str());
        if (m_mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
            const DWORD error = GetLastError();
            if (m_mapping != nullptr) {
                CloseHandle(m_mapping);
            }
            throw std::runtime_error("cannot create area " + m_name + ": error " +
                                     std::to_string(error));
        }
        m_view = static_cast<unsigned char*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, 0));
        MEMORY_BASIC_INFORMATION info{};
        if (m_view == nullptr || VirtualQuery(m_view, &info, sizeof info) != sizeof info) {
            CloseHandle(m_mapping);
            throw std::runtime_error("cannot map area " + m_name);
        }
        m_mapped = info.RegionSize;
        std::fill(m_view, m_view + m_mapped, fill);
    }
    ~TestArea() {
        UnmapViewOfFile(m_view);
        CloseHandle(m_mapping);
    }
#else
    TestArea(std::string name, std::size_t size, unsigned char fill, mode_t mode = 0666)
        : m_name(std::move(name)), m_size(size) {
        m_fd = shm_open(("/" + m_name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (m_fd < 0) {
            throw std::runtime_error("cannot create area " + m_name + ": " + std::strerror(errno));
        }
        if (ftruncate(m_fd, static_cast<off_t>(size)) != 0 || fchmod(m_fd, mode) != 0) {
            throw std::runtime_error("cannot set up area " + m_name);
        }
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        if (size > 0 && size <= MaxMapped) {
            m_mapped = (size + page - 1) / page * page;
            void* view = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
            if (view == MAP_FAILED) {
                throw std::runtime_error("cannot map area " + m_name);
            }
            m_view = static_cast<unsigned char*>(view);
            std::fill(m_view, m_view + m_mapped, fill); // the tail gets the same guard value
        }
    }
    ~TestArea() {
        if (m_view != nullptr) {
            munmap(m_view, m_mapped);
        }
        close(m_fd);
        shm_unlink(("/" + m_name).c_str());
    }
#endif
    TestArea(const TestArea&) = delete;
    TestArea& operator=(const TestArea&) = delete;

    const std::string& name() const {
        return m_name;
    }
    std::span<unsigned char> bytes() const {
        return {m_view, m_view == nullptr ? 0 : m_size};
    }
    // From the end of the area to the end of its last page.
    std::span<unsigned char> tail() const {
        return m_view == nullptr ? std::span<unsigned char>{}
                                 : std::span<unsigned char>{m_view + m_size, m_mapped - m_size};
    }
    std::vector<unsigned char> snapshot() const {
        const auto b = bytes();
        return {b.begin(), b.end()};
    }

    // Fields read in host order, which the layout tests pin to little-endian.
    double doubleAt(std::size_t offset) const {
        return get<double>(offset);
    }
    int32_t int32At(std::size_t offset) const {
        return get<int32_t>(offset);
    }
    void setDouble(std::size_t offset, double value) const {
        if (offset + sizeof value > bytes().size()) {
            throw std::out_of_range("write past the test area");
        }
        std::memcpy(m_view + offset, &value, sizeof value);
    }

    static constexpr std::size_t MaxMapped = std::size_t{1} << 20;

private:
    template <class T> T get(std::size_t offset) const {
        if (offset + sizeof(T) > bytes().size()) {
            throw std::out_of_range("read past the test area");
        }
        T value;
        std::memcpy(&value, m_view + offset, sizeof value);
        return value;
    }

    std::string m_name;
    std::size_t m_size;
#ifdef _WIN32
    HANDLE m_mapping = nullptr;
#else
    int m_fd = -1;
#endif
    unsigned char* m_view = nullptr;
    std::size_t m_mapped = 0;
};
