#include "platform/atomic_file.h"

#include "platform/file_replacement.h"
#include "platform/termination_signals.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// A clock that never goes back, in milliseconds (GetTickCount64 is not in Windows XP).
ULONGLONG monotonicMilliseconds() {
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

// How long a writer keeps trying to replace a file that some other program holds open without
// delete sharing (an editor, a backup or virus scanner). The wait for another writer of the
// same file is the caller's (LockWaitLimit by default).
constexpr ULONGLONG ReplaceRetryMs = 1000;
constexpr DWORD RetryStepMs = 20;

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) {
            CloseHandle(m_h);
        }
        m_h = h;
    }
    // Closes now and reports whether the close went well.
    bool close() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h) != 0;
    }

private:
    HANDLE m_h;
};

// Errors that another program's open handle causes, and that go away when it lets go.
bool heldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// Reads a whole regular file (see ReadBounded).
FileReadStatus readAll(HANDLE file, std::string& bytes, std::size_t maxSize) {
    bytes.clear();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return FileReadStatus::Failed; // a device or pipe in the file's place
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        return FileReadStatus::Failed;
    }
    return ReadBounded(static_cast<std::uint64_t>(size.QuadPart), bytes, maxSize,
                       [file](char* buffer, std::size_t length) -> std::optional<std::size_t> {
                           DWORD got = 0;
                           if (!ReadFile(file, buffer, static_cast<DWORD>(length), &got, nullptr)) {
                               return std::nullopt;
                           }
                           return got;
                       });
}

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr) || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// Opens the file for reading with every sharing allowed, as a reader that never gets in a
// writer's way.
HANDLE openForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string absolutePath(const std::string& path) {
    DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return {};
    }
    std::string full(length, '\0');
    length = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return {};
    }
    full.resize(length);
    return full;
}

// One mutex per file, named after its full path: every writer of the file, in this process or
// another, agrees on it. Paths are compared without regard to case, as the file system does;
// a name that would be too long is shortened to a hash of the path.
std::string mutexName(const std::string& fullPath) {
    std::string key;
    for (char c : fullPath) {
        key += c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    const std::string prefix = "Local\\Quelmor settings ";
    if (prefix.size() + key.size() < MAX_PATH) {
        return prefix + key;
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (char c : key) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    for (int shift = 60; shift >= 0; shift -= 4) {
        digits += hex[(hash >> shift) & 0xf];
    }
    return prefix + "#" + digits;
}

class FileMutex {
public:
    // Waits at most `wait` for another writer, in short steps; a pending request to end the
    // program ends the wait (a free mutex is taken all the same).
    FileMutex(const std::string& fullPath, std::chrono::milliseconds wait)
        : m_mutex(CreateMutexA(nullptr, FALSE, mutexName(fullPath).c_str())) {
        if (m_mutex.get() == nullptr) {
            return;
        }
        const ULONGLONG deadline = monotonicMilliseconds() + static_cast<ULONGLONG>(wait.count());
        for (;;) {
            const DWORD waited = WaitForSingleObject(m_mutex.get(), 0);
            // Abandoned: a writer died holding it. Its temporary file is cleared below; the
            // file itself was only ever replaced whole.
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
                m_owned = true;
                return;
            }
            if (waited != WAIT_TIMEOUT || TerminationSignals::Pending() ||
                monotonicMilliseconds() >= deadline) {
                return;
            }
            Sleep(RetryStepMs);
        }
    }
    ~FileMutex() {
        if (m_owned) {
            ReleaseMutex(m_mutex.get());
        }
    }
    FileMutex(const FileMutex&) = delete;
    FileMutex& operator=(const FileMutex&) = delete;
    bool owned() const { return m_owned; }

private:
    Handle m_mutex;
    bool m_owned = false;
};

void removeStaleTemps(const std::string& folder, const std::string& prefix) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string_view entry = found.cFileName;
        if (IsTempFileOf(entry, prefix) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileA((folder + std::string(entry)).c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string randomTag() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return TempFileTag(static_cast<std::uint64_t>(now.QuadPart), GetCurrentProcessId());
}

// The temporary file that becomes the new file; removed again unless it was moved.
class TempFile {
public:
    ~TempFile() {
        m_file.reset();
        if (!m_path.empty()) {
            DeleteFileA(m_path.c_str());
        }
    }
    bool create(const std::string& stem) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = stem + randomTag();
            HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                m_file.reset(h);
                m_path = path;
                return true;
            }
            if (GetLastError() != ERROR_FILE_EXISTS) {
                return false;
            }
        }
        return false;
    }
    HANDLE get() const { return m_file.get(); }
    bool close() { return m_file.close(); }
    // Puts the new file in the old one's place at once. While another program holds the old
    // file open without delete sharing, the move is refused; it is tried again until the time
    // is up.
    bool moveTo(const std::string& path) {
        const ULONGLONG deadline = monotonicMilliseconds() + ReplaceRetryMs;
        for (;;) {
            if (MoveFileExA(m_path.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                m_path.clear();
                return true;
            }
            if (!heldByAnother(GetLastError()) || monotonicMilliseconds() >= deadline) {
                return false;
            }
            Sleep(RetryStepMs);
        }
    }

private:
    Handle m_file;
    std::string m_path;
};

// Reads the old file, waiting (until the time is up) for a program that holds it open without
// read sharing. Missing: bytes are empty.
bool readOldFile(const std::string& path, std::string& bytes, std::size_t maxSize) {
    const ULONGLONG deadline = monotonicMilliseconds() + ReplaceRetryMs;
    for (;;) {
        Handle file(openForReading(path));
        if (file.valid()) {
            return readAll(file.get(), bytes, maxSize) == FileReadStatus::Ok;
        }
        const DWORD error = GetLastError();
        if (isMissing(error)) {
            bytes.clear();
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION || monotonicMilliseconds() >= deadline) {
            return false;
        }
        Sleep(RetryStepMs);
    }
}

} // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize) {
    bytes.clear();
    Handle file(openForReading(path));
    if (!file.valid()) {
        return isMissing(GetLastError()) ? FileReadStatus::Missing : FileReadStatus::Failed;
    }
    return readAll(file.get(), bytes, maxSize);
}

namespace {

// The replacement's steps: a mutex named after the file (see FileMutex).
class WindowsReplacement : public FileReplacement {
public:
    WindowsReplacement(std::string folder, std::string name, std::size_t maxSize,
                       std::chrono::milliseconds lockWait)
        : m_full(folder + name), m_folder(std::move(folder)), m_prefix(TempFilePrefix(name)),
          m_maxSize(maxSize), m_lockWait(lockWait) {}

    bool lock() override {
        m_lock.emplace(m_full, m_lockWait);
        if (!m_lock->owned()) {
            return false; // another writer did not finish in time
        }
        // A file the user marked read-only stays as it is, and so does a folder in its place.
        const DWORD attributes = GetFileAttributesA(m_full.c_str());
        return attributes == INVALID_FILE_ATTRIBUTES ||
               (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    }
    void removeStaleTemps() override { ::removeStaleTemps(m_folder, m_prefix); }
    bool readOld(std::string& bytes) override { return readOldFile(m_full, bytes, m_maxSize); }
    bool writeNew(const std::string& bytes) override {
        TempFile temp;
        if (!temp.create(m_folder + m_prefix)) {
            return false;
        }
        if (!writeAll(temp.get(), bytes) || !FlushFileBuffers(temp.get()) || !temp.close()) {
            return false;
        }
        return temp.moveTo(m_full);
    }

private:
    std::string m_full;
    std::string m_folder;
    std::string m_prefix;
    std::size_t m_maxSize;
    std::chrono::milliseconds m_lockWait;
    std::optional<FileMutex> m_lock;
};

} // namespace

bool ReplaceFileLocked(const std::string& path,
                       const std::function<std::string(const std::string&)>& edit,
                       std::size_t maxSize, std::chrono::milliseconds lockWait) {
    const std::string full = absolutePath(path);
    const std::size_t slash = full.find_last_of("\\/");
    if (full.empty() || slash == std::string::npos || slash + 1 == full.size()) {
        return false;
    }
    WindowsReplacement steps(full.substr(0, slash + 1), full.substr(slash + 1), maxSize, lockWait);
    return ReplaceInSteps(steps, edit, maxSize);
}
