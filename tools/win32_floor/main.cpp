// A minimal Win32 program with one window of the main window's size, a menu bar and a line of
// text: what the system (or wine) alone costs in memory and CPU, to compare the Windows build of
// Quelmor against. It ends when its window is closed.
#include <windows.h>

namespace {

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FloorProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"QuelmorWin32Floor";
    if (RegisterClassW(&windowClass) == 0) {
        return 1;
    }
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, L"Exit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, L"floor",
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                        CW_USEDEFAULT, 419, 142, nullptr, bar, instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    CreateWindowExW(0, L"STATIC", L"Sensor 1  21.5 \u00b0C (min:20.0 max:23.0)",
                    WS_CHILD | WS_VISIBLE, 8, 8, 380, 20, window, nullptr, instance, nullptr);
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
