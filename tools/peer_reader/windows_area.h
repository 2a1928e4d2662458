#pragma once

// The peer reader's areas on Windows: named file mappings in the page file, made with
// CreateFileMappingA as the monitor and the companion make theirs. An area lives as long as a
// handle to it is open, so the reader keeps the handle of an area it created until it ends, and
// that is all "removing" takes; an area someone else made is only opened to be read.

#include <windows.h>

#include <cstdio>
#include <span>
#include <string>

class OwnedArea {
public:
    OwnedArea(std::string label, std::string name)
        : m_label(std::move(label)), m_name(std::move(name)) {}
    ~OwnedArea() {
        if (m_mapping != nullptr) {
            CloseHandle(m_mapping); // the last handle: the area goes with it
        }
    }
    OwnedArea(const OwnedArea&) = delete;
    OwnedArea& operator=(const OwnedArea&) = delete;

    // Creates the area with the given size and start contents, or finds it already there.
    bool CreateOrFind(std::size_t size, void (*init)(std::span<unsigned char>)) {
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(size), m_name.c_str());
        if (mapping == nullptr) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot create %s \"%s\": error %lu\n",
                         m_label.c_str(), m_name.c_str(), GetLastError());
            return false;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping); // someone else's: read it, leave it
            return true;
        }
        m_mapping = mapping;
        m_created = true;
        void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
        if (view == nullptr) {
            std::fprintf(stderr, "quelmor-peer-reader: cannot map %s \"%s\": error %lu\n",
                         m_label.c_str(), m_name.c_str(), GetLastError());
            return false;
        }
        init(std::span(static_cast<unsigned char*>(view), size));
        UnmapViewOfFile(view);
        return true;
    }

    // Maps the area as it is now, read-only, and hands it to show; reports when it is not there.
    template <class Show> void Print(Show show) const {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, m_name.c_str());
        if (mapping == nullptr) {
            std::printf("%s \"%s\": not available (error %lu)\n", m_label.c_str(), m_name.c_str(),
                        GetLastError());
            return;
        }
        void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        MEMORY_BASIC_INFORMATION info{};
        if (view == nullptr || VirtualQuery(view, &info, sizeof info) != sizeof info) {
            std::printf("%s \"%s\": cannot be mapped (error %lu)\n", m_label.c_str(),
                        m_name.c_str(), GetLastError());
            if (view != nullptr) {
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
            return;
        }
        // The view comes in whole pages: its size is the area's, rounded up.
        std::printf("%s \"%s\": %zu bytes (whole pages)%s\n", m_label.c_str(), m_name.c_str(),
                    static_cast<std::size_t>(info.RegionSize),
                    m_created ? ", created by this reader" : "");
        show(std::span(static_cast<const unsigned char*>(view), info.RegionSize));
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }

private:
    std::string m_label;
    std::string m_name;
    HANDLE m_mapping = nullptr;
    bool m_created = false;
};

// Ctrl+C, Ctrl+Break or closing the console end the reader between two prints, so that the
// areas it created go away.
inline HANDLE g_stop = nullptr;

inline BOOL WINAPI OnStop(DWORD) {
    SetEvent(g_stop);
    return TRUE;
}

inline void CatchStops() {
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnStop, TRUE);
}

// Waits a second; true when asked to stop meanwhile.
inline bool StopWithinASecond() {
    return WaitForSingleObject(g_stop, 1000) == WAIT_OBJECT_0;
}
