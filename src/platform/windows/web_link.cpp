#include "platform/web_link.h"

#include <windows.h>

#include <shellapi.h>

bool OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        return false;
    }
    const HINSTANCE result =
        ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; below are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
