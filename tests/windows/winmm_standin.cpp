// A stand-in for the system's winmm.dll, for the tests only (never packaged): the joystick
// function that Quelmor imports from winmm, answering from a file that the test writes beside
// this library, "joysticks.txt", one line per joystick that is plugged in:
//
//     <id> <x> <y>
//
// with the id 0 or 1 and the positions 0 to 65535. A joystick without a line is unplugged. The
// file is read at every call; a call that finds it missing or being replaced answers as the
// last one that read it did. Under wine the program loads it with WINEDLLOVERRIDES=winmm=n,b
// when it lies beside the program.

// The system's header declares winmm's functions as imported unless it is winmm being built.
#define _WINMM_

#include <windows.h>

#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

struct Joystick {
    bool plugged = false;
    UINT x = 0;
    UINT y = 0;
};
Joystick Last[2];

bool PositionsFile(wchar_t* path, DWORD size) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&Last), &self)) {
        return false;
    }
    const DWORD length = GetModuleFileNameW(self, path, size);
    if (length == 0 || length >= size) {
        return false;
    }
    wchar_t* slash = std::wcsrchr(path, L'\\');
    const wchar_t name[] = L"joysticks.txt";
    if (slash == nullptr || (slash - path) + 1 + std::size(name) > size) {
        return false;
    }
    std::memcpy(slash + 1, name, sizeof name);
    return true;
}

// Reads the file into Last; leaves Last as it was when the file cannot be read.
void ReadPositions() {
    wchar_t path[MAX_PATH];
    if (!PositionsFile(path, MAX_PATH)) {
        return;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    char text[512] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    if (!read) {
        return;
    }
    text[got] = '\0';
    Joystick now[2];
    for (char* line = std::strtok(text, "\r\n"); line != nullptr;
         line = std::strtok(nullptr, "\r\n")) {
        unsigned id = 0;
        unsigned x = 0;
        unsigned y = 0;
        if (std::sscanf(line, "%u %u %u", &id, &x, &y) == 3 && id < 2) {
            now[id] = Joystick{true, x, y};
        }
    }
    Last[0] = now[0];
    Last[1] = now[1];
}

} // namespace

extern "C" __declspec(dllexport) MMRESULT WINAPI joyGetPos(UINT id, LPJOYINFO info) {
    if (id > 15 || info == nullptr) {
        return JOYERR_PARMS;
    }
    if (id > 1) {
        return JOYERR_UNPLUGGED;
    }
    ReadPositions();
    if (!Last[id].plugged) {
        return JOYERR_UNPLUGGED;
    }
    *info = JOYINFO{Last[id].x, Last[id].y, 0, 0};
    return JOYERR_NOERROR;
}
