// quelmor-demo.exe: Quelmor's main window on Windows fed by two simulated joysticks, whose four
// axes follow thermistors at slowly drifting room temperatures. It runs in a working folder of
// its own under the user's temporary folder, with a settings file of matching coefficients and
// all four channels on, so it never touches a real Quelmor.ini; it creates the two peers' areas
// when they do not exist (and removes at exit only those it created), so a peer reader shows
// what Quelmor publishes. At its end it removes its working folder.

#include "app/composition.h"
#include "app/windows/windows_program.h"
#include "demo_world.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Working folders are named "quelmor-demo-<process id>-<number>".
constexpr wchar_t WorkFolderPrefix[] = L"quelmor-demo-";

fs::path TemporaryFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error("no temporary folder");
    }
    return fs::path(path);
}

// Whether the process of that id has ended (or never was).
bool ProcessGone(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// Removes the working folders of demos that are no longer running (a demo ended outright
// leaves its folder behind).
void RemoveStaleWorkFolders(const fs::path& base) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.rfind(WorkFolderPrefix, 0) != 0 || !entry.is_directory(error) ||
            entry.is_symlink(error)) {
            continue;
        }
        const std::wstring rest = name.substr(std::size(WorkFolderPrefix) - 1);
        const std::size_t dash = rest.find(L'-');
        if (dash == 0 || dash == std::wstring::npos ||
            rest.find_first_not_of(L"0123456789") != dash) {
            continue;
        }
        const unsigned long id = std::wcstoul(rest.substr(0, dash).c_str(), nullptr, 10);
        if (id != 0 && id != GetCurrentProcessId() && ProcessGone(id)) {
            fs::remove_all(entry.path(), error);
        }
    }
}

// The demo's working folder, made and entered on construction, left and removed with all it
// holds on destruction.
class WorkFolder {
public:
    WorkFolder() {
        const fs::path base = TemporaryFolder();
        RemoveStaleWorkFolders(base);
        for (unsigned n = 0; n < 1000 && m_path.empty(); ++n) {
            const fs::path candidate =
                base / (WorkFolderPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(n));
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                m_path = candidate;
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
        if (m_path.empty() || !SetCurrentDirectoryW(m_path.c_str())) {
            Remove();
            throw std::runtime_error("cannot make a working folder");
        }
    }
    ~WorkFolder() { Remove(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    void Remove() {
        if (m_path.empty()) {
            return;
        }
        // A folder that is the current one cannot go.
        SetCurrentDirectoryW(m_path.parent_path().c_str());
        std::error_code error;
        fs::remove_all(m_path, error);
        m_path.clear();
    }

    fs::path m_path;
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The demo reads no command-line arguments.
    return RunWindowsProgram([] {
        const WorkFolder folder;
        WriteDemoSettings();
        DemoWorld world;
        RunMainWindow(world.rooms(), ProgramHooks());
    });
}
