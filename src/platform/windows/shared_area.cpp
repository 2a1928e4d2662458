#include "platform/shared_area.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Pages of a view that take our stores. The owner decides the protection when it creates the
// area; a read-only or reserved-only area is not ours to write.
bool Writable(const MEMORY_BASIC_INFORMATION& info) {
    constexpr DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & writable) != 0 &&
           (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

} // namespace

SharedArea::SharedArea(std::string_view name) {
    const std::string objectName(name);
    if (objectName.empty() || objectName.find('\0') != std::string::npos) {
        return;
    }
    // Write access only, never create: the owner makes the area. A missing area (its owner is
    // not running) or one that is not writable for us fails here.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, objectName.c_str());
    if (mapping == nullptr) {
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(mapping);

    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        return; // the handle is closed when the object goes
    }
    m_view = view;

    // The view's size as the memory manager gives it: the area rounded up to whole pages. A
    // mapped section cannot shrink, so this size holds until the view is unmapped.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info || info.BaseAddress != view ||
        !Writable(info)) {
        return;
    }
    m_size = info.RegionSize;
}

SharedArea::~SharedArea() {
    if (m_view != nullptr) {
        UnmapViewOfFile(m_view);
    }
    if (m_handle != NoHandle) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
}

bool SharedArea::write(std::size_t offset, std::span<const unsigned char> bytes) {
    if (m_view == nullptr || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    std::memcpy(static_cast<unsigned char*>(m_view) + offset, bytes.data(), bytes.size());
    return true;
}

bool SharedArea::read(std::size_t offset, std::span<unsigned char> bytes) const {
    if (m_view == nullptr || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    std::memcpy(bytes.data(), static_cast<const unsigned char*>(m_view) + offset, bytes.size());
    return true;
}
