#include "platform/working_set.h"

#include <windows.h>

void TrimWorkingSet() {
    // Asks the memory manager to take back as many of the process's pages as it can; pages
    // still in use come back on the next touch. Nothing to report either way.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    if (process == nullptr) {
        return;
    }
    SetProcessWorkingSetSize(process, static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    CloseHandle(process);
}
