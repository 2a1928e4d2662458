// The areas as named file mappings in the page file, made with CreateFileMappingA as the monitor
// and the companion make theirs on Windows.
#include "peer_areas.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

std::string ErrorText(const char* what, DWORD code) {
    return std::string(what) + ": error " + std::to_string(code);
}

} // namespace

OwnedArea::OwnedArea(std::string name) : m_name(std::move(name)) {}

OwnedArea::~OwnedArea() {
    Remove();
}

OwnedArea::Outcome OwnedArea::CreateOrFind(std::size_t size,
                                           void (*layOut)(std::span<unsigned char>)) {
    Remove();
    const auto wide = static_cast<std::uint64_t>(size);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(wide >> 32),
                                        static_cast<DWORD>(wide & 0xFFFFFFFFu), m_name.c_str());
    if (mapping == nullptr) {
        m_error = ErrorText("cannot create", GetLastError());
        return Outcome::Failed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping); // someone else's: read it, leave it
        return Outcome::Found;
    }
    m_mapping = mapping;
    m_created = true;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) {
        m_error = ErrorText("cannot map", GetLastError());
        return Outcome::Failed;
    }
    layOut(std::span(static_cast<unsigned char*>(view), size));
    UnmapViewOfFile(view);
    return Outcome::Created;
}

void OwnedArea::Remove() {
    // Ours was the only handle unless someone opened the area meanwhile; then it stays theirs
    // until they close it, which is how Windows areas go.
    if (m_mapping != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_mapping));
        m_mapping = nullptr;
    }
    m_created = false;
}

std::optional<std::vector<unsigned char>> ReadArea(const std::string& name, std::string* error) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr) {
        const DWORD code = GetLastError();
        if (error != nullptr) {
            *error = code == ERROR_FILE_NOT_FOUND ? "" : ErrorText("cannot open", code);
        }
        return std::nullopt;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info{};
    if (view == nullptr || VirtualQuery(view, &info, sizeof info) != sizeof info) {
        if (error != nullptr) {
            *error = ErrorText("cannot map", GetLastError());
        }
        if (view != nullptr) {
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        return std::nullopt;
    }
    // The view holds the mapping, and a mapping never shrinks: all of the region can be read.
    const auto* start = static_cast<const unsigned char*>(view);
    std::vector<unsigned char> bytes(start,
                                     start + std::min<std::size_t>(info.RegionSize, AreaReadLimit));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return bytes;
}
