// Only in the 32-bit build, linked into each program. Debian's MinGW-w64 thread library
// (winpthreads) imports GetTickCount64, which Windows XP does not have: a program importing it
// would not load there. This defines the import's pointer itself, so the linker takes it
// instead of kernel32's: the system's GetTickCount64 where there is one (Vista and later),
// otherwise GetTickCount, which wraps after 49.7 days (the thread library only measures short
// waits with it).

#include <windows.h>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI portableTickCount64() {
    static const TickCount64 system = reinterpret_cast<TickCount64>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
    return system != nullptr ? system() : GetTickCount();
}

} // namespace

// The name under which i686 code calls the imported function through its pointer.
extern "C" {
extern const TickCount64 ImportedGetTickCount64 __asm__("__imp__GetTickCount64@0");
const TickCount64 ImportedGetTickCount64 = portableTickCount64;
}
