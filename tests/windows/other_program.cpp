// The other program in the Windows tests: plays the owner of the peers' areas, a second copy of
// Quelmor writing the same settings file, or a program that holds that file open.
//
//   other_program areas PREFIX COMPANION_SIZE MBM_SIZE [readonly]
//       creates PREFIX-companion and PREFIX-mbm with CreateFileMappingA, every byte 0xA5 (others
//       may open a read-only one for reading only), sets the event PREFIX-ready; then, until
//       PREFIX-quit is set, writes each area's whole view to PREFIX-companion.bin and
//       PREFIX-mbm.bin in the current folder whenever PREFIX-dump is set, and sets PREFIX-dumped.
//   other_program write PATH COUNT STEM
//       writes the keys STEM0 ... STEM(COUNT-1) of section "Sensors" one by one; exit code 1 when
//       a write was refused.
//   other_program hold PATH MILLISECONDS EVENT
//       opens PATH sharing reading and writing but not deletion, sets EVENT, and lets go after
//       MILLISECONDS.
#include "core/settings/settings_file.h"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr DWORD Patience = 30000; // no wait of this program lasts longer

HANDLE Event(const std::string& name) {
    return CreateEventA(nullptr, FALSE, FALSE, name.c_str());
}

struct Area {
    HANDLE mapping = nullptr;
    unsigned char* view = nullptr;
    std::size_t size = 0; // of the view: whole pages
};

// A read-only area is one that others may open for reading only (its security descriptor
// grants everyone read access alone); its owner still writes it.
bool Create(const std::string& name, std::size_t size, bool readOnly, Area& area) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    if (readOnly &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:P(A;;GR;;;WD)", SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
        return false;
    }
    area.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, readOnly ? &security : nullptr,
                                      PAGE_READWRITE, 0, static_cast<DWORD>(size), name.c_str());
    if (area.mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "cannot create %s: %lu\n", name.c_str(), GetLastError());
        return false;
    }
    area.view = static_cast<unsigned char*>(MapViewOfFile(area.mapping, FILE_MAP_WRITE, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info{};
    if (area.view == nullptr || VirtualQuery(area.view, &info, sizeof info) != sizeof info) {
        std::fprintf(stderr, "cannot map %s: %lu\n", name.c_str(), GetLastError());
        return false;
    }
    area.size = info.RegionSize;
    std::fill(area.view, area.view + area.size, 0xA5);
    return true;
}

bool Dump(const Area& area, const std::string& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(area.view), static_cast<std::streamsize>(area.size));
    return static_cast<bool>(out);
}

int Areas(const std::string& prefix, std::size_t companionSize, std::size_t mbmSize,
          bool readOnly) {
    Area companion, mbm;
    if (!Create(prefix + "-companion", companionSize, readOnly, companion) ||
        !Create(prefix + "-mbm", mbmSize, readOnly, mbm)) {
        return 2;
    }
    const HANDLE dump = Event(prefix + "-dump");
    const HANDLE dumped = Event(prefix + "-dumped");
    const HANDLE quit = Event(prefix + "-quit");
    SetEvent(Event(prefix + "-ready"));
    const HANDLE waits[] = {quit, dump};
    for (;;) {
        const DWORD which = WaitForMultipleObjects(2, waits, FALSE, Patience);
        if (which == WAIT_OBJECT_0) {
            break;
        }
        if (which != WAIT_OBJECT_0 + 1) {
            return 3; // the test went away
        }
        if (!Dump(companion, prefix + "-companion.bin") || !Dump(mbm, prefix + "-mbm.bin")) {
            return 4;
        }
        SetEvent(dumped);
    }
    for (Area* area : {&companion, &mbm}) {
        UnmapViewOfFile(area->view);
        CloseHandle(area->mapping);
    }
    return 0;
}

int Write(const std::string& path, int count, const std::string& stem) {
    try {
        SettingsFile file(path);
        for (int i = 0; i < count; ++i) {
            file.PutInteger("Sensors", stem + std::to_string(i), i);
        }
    } catch (const SettingsWriteError&) {
        return 1;
    }
    return 0;
}

int Hold(const std::string& path, DWORD ms, const std::string& event) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    SetEvent(Event(event));
    Sleep(ms);
    CloseHandle(file);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "areas" && (argc == 5 || argc == 6)) {
        return Areas(argv[2], std::strtoul(argv[3], nullptr, 10),
                     std::strtoul(argv[4], nullptr, 10), argc == 6);
    }
    if (mode == "write" && argc == 5) {
        return Write(argv[2], std::atoi(argv[3]), argv[4]);
    }
    if (mode == "hold" && argc == 5) {
        return Hold(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    }
    std::fprintf(stderr, "other_program: unknown arguments\n");
    return 9;
}
