#include "platform/shared_area.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Pages of a view that take our stores. The owner decides the protection when it creates the
// area; a read-only or reserved-only area is not ours to write.
bool writableView(const MEMORY_BASIC_INFORMATION& info) {
    constexpr DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & writable) != 0 &&
           (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

} // namespace

bool SharedArea::open(std::string_view name) {
    release();
    const std::string objectName(name);
    if (objectName.empty() || objectName.find('\0') != std::string::npos) {
        return false;
    }
    // Write access only, never create: the owner makes the area. A missing area (its owner is
    // not running) or one that is not writable for us fails here.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, objectName.c_str());
    if (mapping == nullptr) {
        return false;
    }
    m_mapping = mapping;

    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        release();
        return false;
    }
    // The view's size as the memory manager gives it: the area rounded up to whole pages. A
    // mapped section cannot shrink, so this size holds until the view is unmapped.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info || info.BaseAddress != view ||
        !writableView(info)) {
        UnmapViewOfFile(view);
        release();
        return false;
    }
    m_view = static_cast<unsigned char*>(view);
    m_size = info.RegionSize;
    return true;
}

void SharedArea::release() {
    if (m_view != nullptr) {
        UnmapViewOfFile(m_view);
    }
    if (m_mapping != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_mapping));
    }
    m_view = nullptr;
    m_mapping = nullptr;
    m_size = 0;
}

void SharedArea::done() {
    release();
}

bool SharedArea::write(std::size_t offset, std::span<const unsigned char> bytes) {
    if (m_view == nullptr || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    std::memcpy(m_view + offset, bytes.data(), bytes.size());
    return true;
}
