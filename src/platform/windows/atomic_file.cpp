#include "platform/atomic_file.h"

#include "platform/termination_signals.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace {

// A clock that never goes back, in milliseconds (GetTickCount64 is not in Windows XP).
ULONGLONG MonotonicMilliseconds() {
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
bool HeldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// Reads a whole regular file of at most maxSize bytes. Its size is looked at first, so a
// larger file costs nothing; one that grows past maxSize while it is read is TooLarge too.
FileReadStatus ReadAll(HANDLE file, std::string& bytes, std::size_t maxSize) {
    bytes.clear();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return FileReadStatus::Failed; // a device or pipe in the file's place
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        return FileReadStatus::Failed;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxSize) {
        return FileReadStatus::TooLarge;
    }
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buf, sizeof buf, &got, nullptr)) {
            bytes.clear();
            return FileReadStatus::Failed;
        }
        if (got == 0) {
            return FileReadStatus::Ok;
        }
        if (got > maxSize - bytes.size()) {
            bytes.clear();
            return FileReadStatus::TooLarge;
        }
        bytes.append(buf, got);
    }
}

bool WriteAll(HANDLE file, const std::string& bytes) {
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
HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string FullPath(const std::string& path) {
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
std::string MutexName(const std::string& fullPath) {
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
        : m_mutex(CreateMutexA(nullptr, FALSE, MutexName(fullPath).c_str())) {
        if (m_mutex.get() == nullptr) {
            return;
        }
        const ULONGLONG deadline = MonotonicMilliseconds() + static_cast<ULONGLONG>(wait.count());
        for (;;) {
            const DWORD waited = WaitForSingleObject(m_mutex.get(), 0);
            // Abandoned: a writer died holding it. Its temporary file is cleared below; the
            // file itself was only ever replaced whole.
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
                m_owned = true;
                return;
            }
            if (waited != WAIT_TIMEOUT || TerminationSignals::Pending() ||
                MonotonicMilliseconds() >= deadline) {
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

// Temporary files are "." + name + ".tmp-" + six letters or digits, in the file's folder. A
// writer removes its own before it lets go of the mutex, so any such file found while holding
// it was left by a writer that died.
constexpr std::string_view TempInfix = ".tmp-";
constexpr std::size_t TempTagLength = 6;

bool IsTempTag(std::string_view tag) {
    if (tag.size() != TempTagLength) {
        return false;
    }
    for (char c : tag) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

void RemoveStaleTemps(const std::string& folder, const std::string& prefix) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string_view entry = found.cFileName;
        if (entry.size() > prefix.size() && entry.substr(0, prefix.size()) == prefix &&
            IsTempTag(entry.substr(prefix.size())) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileA((folder + std::string(entry)).c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string RandomTag() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned long long counter = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long x = static_cast<unsigned long long>(now.QuadPart) ^
                           (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                           (++counter * 0x9E3779B97F4A7C15ull);
    std::string tag;
    for (std::size_t i = 0; i < TempTagLength; ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        tag += letters[x % (sizeof letters - 1)];
    }
    return tag;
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
            const std::string path = stem + RandomTag();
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
        const ULONGLONG deadline = MonotonicMilliseconds() + ReplaceRetryMs;
        for (;;) {
            if (MoveFileExA(m_path.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                m_path.clear();
                return true;
            }
            if (!HeldByAnother(GetLastError()) || MonotonicMilliseconds() >= deadline) {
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
// read sharing. Missing: existed is false and bytes are empty.
bool ReadOld(const std::string& path, std::string& bytes, bool& existed, std::size_t maxSize) {
    const ULONGLONG deadline = MonotonicMilliseconds() + ReplaceRetryMs;
    for (;;) {
        Handle file(OpenForReading(path));
        if (file.valid()) {
            existed = true;
            return ReadAll(file.get(), bytes, maxSize) == FileReadStatus::Ok;
        }
        const DWORD error = GetLastError();
        if (IsMissing(error)) {
            existed = false;
            bytes.clear();
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION || MonotonicMilliseconds() >= deadline) {
            return false;
        }
        Sleep(RetryStepMs);
    }
}

} // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize) {
    bytes.clear();
    Handle file(OpenForReading(path));
    if (!file.valid()) {
        return IsMissing(GetLastError()) ? FileReadStatus::Missing : FileReadStatus::Failed;
    }
    return ReadAll(file.get(), bytes, maxSize);
}

bool ReplaceFileLocked(const std::string& path,
                       const std::function<std::string(const std::string&)>& edit,
                       std::size_t maxSize, std::chrono::milliseconds lockWait) {
    const std::string full = FullPath(path);
    const std::size_t slash = full.find_last_of("\\/");
    if (full.empty() || slash == std::string::npos || slash + 1 == full.size()) {
        return false;
    }
    const std::string folder = full.substr(0, slash + 1);
    const std::string name = full.substr(slash + 1);

    FileMutex lock(full, lockWait);
    if (!lock.owned()) {
        return false; // another writer did not finish in time
    }

    // A file the user marked read-only stays as it is, and so does a folder in its place.
    const DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false;
    }

    const std::string prefix = "." + name + std::string(TempInfix);
    RemoveStaleTemps(folder, prefix);

    std::string old;
    bool existed = false;
    if (!ReadOld(full, old, existed, maxSize)) {
        return false; // whatever cannot be read whole cannot be rewritten without losing some
    }

    const std::string bytes = edit(old);
    if (bytes.size() > maxSize) {
        return false; // it would read as defaults from then on
    }

    TempFile temp;
    if (!temp.create(folder + prefix)) {
        return false;
    }
    if (!WriteAll(temp.get(), bytes) || !FlushFileBuffers(temp.get()) || !temp.close()) {
        return false;
    }
    return temp.moveTo(full);
}
