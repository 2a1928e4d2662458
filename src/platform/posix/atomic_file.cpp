#include "platform/atomic_file.h"

#include "platform/file_replacement.h"
#include "platform/termination_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    // Closes now and reports whether the close itself went well (it can report a late
    // write error).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Reads an open regular file to its end (see ReadBounded).
FileReadStatus readAll(int fd, std::string& bytes, std::size_t maxSize) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bytes.clear();
        return FileReadStatus::Failed;
    }
    if (st.st_size < 0) {
        bytes.clear();
        return FileReadStatus::TooLarge;
    }
    return ReadBounded(static_cast<std::uint64_t>(st.st_size), bytes, maxSize,
                       [fd](char* buffer, std::size_t size) -> std::optional<std::size_t> {
                           for (;;) {
                               const ssize_t got = ::read(fd, buffer, size);
                               if (got >= 0) {
                                   return static_cast<std::size_t>(got);
                               }
                               if (errno != EINTR) {
                                   return std::nullopt;
                               }
                           }
                       });
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void removeStaleTemps(int dirFd, const std::string& name) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string prefix = TempFilePrefix(name);
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTempFileOf(entry->d_name, prefix)) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string randomTag() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return TempFileTag(static_cast<std::uint64_t>(now.tv_nsec),
                       static_cast<std::uint64_t>(::getpid()));
}

// A file or directory the user marked read-only (no write bit for anyone) is left alone even
// by a user whom the permission bits would not stop; the rename would not ask the file at all.
bool writable(int dirFd, const char* name, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::faccessat(dirFd, name, W_OK, AT_EACCESS) == 0;
}

// The temporary file that becomes the new file; removed again unless it was renamed.
class TempFile {
public:
    explicit TempFile(int dirFd) : m_dirFd(dirFd) {}
    ~TempFile() {
        m_fd.reset();
        if (!m_name.empty()) {
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool create(const std::string& prefix) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = prefix + randomTag();
            const int fd = ::openat(m_dirFd, name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                m_fd.reset(fd);
                m_name = name;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }
    int fd() const { return m_fd.get(); }
    bool close() { return m_fd.close(); }
    bool renameTo(const std::string& name) {
        if (::renameat(m_dirFd, m_name.c_str(), m_dirFd, name.c_str()) != 0) {
            return false;
        }
        m_name.clear();
        return true;
    }

private:
    int m_dirFd;
    Fd m_fd;
    std::string m_name;
};

} // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxSize) {
    bytes.clear();
    // Non-blocking so that a FIFO in the file's place cannot hang the program.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Failed;
    }
    const FileReadStatus result = readAll(fd.get(), bytes, maxSize);
    if (result != FileReadStatus::Ok) {
        bytes.shrink_to_fit();
    }
    return result;
}

namespace {

// Takes the lock on the directory, trying again in short steps for at most `limit` while
// someone else holds it. A free lock is always taken; a held one is given up at once when a
// request to end the program is pending, which is also what ends a step early: the steps wait
// on the descriptor that such a request makes readable.
bool lockWithin(int dirFd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds Step{20};
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (TerminationSignals::Pending()) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd request{TerminationSignals::Descriptor(), POLLIN, 0};
        ::poll(&request, 1, static_cast<int>(std::min(left, Step).count()));
    }
}

// The file that is replaced: a settings file that is a symbolic link stays one, so the file it
// points to is replaced. Empty when the link cannot be resolved.
std::optional<std::string> replacedFile(const std::string& path) {
    struct stat linkSt {};
    if (::lstat(path.c_str(), &linkSt) != 0 || !S_ISLNK(linkSt.st_mode)) {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real == nullptr) {
        return std::nullopt;
    }
    return std::string(real.get());
}

// A path split into its directory and the name within it.
struct PathParts {
    std::string dirName;
    std::string name;
};

// Empty when the path names no file (it ends in "/", "." or "..").
std::optional<PathParts> splitPath(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    PathParts parts{slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : target.substr(0, slash),
                    slash == std::string::npos ? target : target.substr(slash + 1)};
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        return std::nullopt;
    }
    return parts;
}

// Opens the directory, takes its lock and checks that new files may be made in it. The lock is
// taken on the directory, not on the file: each write puts a new file in the old one's place,
// so a lock on the file would be left behind on the replaced one.
bool openLockedDirectory(const std::string& dirName, std::chrono::milliseconds lockWait,
                         Fd& dirFd) {
    dirFd.reset(::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid() || !lockWithin(dirFd.get(), lockWait)) {
        return false;
    }
    struct stat dirSt {};
    return ::fstat(dirFd.get(), &dirSt) == 0 && writable(AT_FDCWD, dirName.c_str(), dirSt);
}

// The file as it is before the write: its bytes, and its mode and owner when it exists.
struct OldFile {
    std::string bytes;
    bool existed = false;
    struct stat st {};
};

// Reads the old file whole. Whatever cannot be read whole (or written to) cannot be rewritten
// without losing some of it: false then.
bool readOldFile(int dirFd, const std::string& name, std::size_t maxSize, OldFile& old) {
    Fd oldFd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!oldFd.valid()) {
        return errno == ENOENT;
    }
    if (::fstat(oldFd.get(), &old.st) != 0 ||
        readAll(oldFd.get(), old.bytes, maxSize) != FileReadStatus::Ok ||
        !writable(dirFd, name.c_str(), old.st)) {
        return false;
    }
    old.existed = true;
    return true;
}

// Gives the new file the old one's mode, and its owner when an administrator writes a user's
// file; a plain user cannot give a file away, and then the file simply becomes theirs.
bool keepModeAndOwner(int fd, const OldFile& old) {
    if (!old.existed) {
        return true;
    }
    if (::fchmod(fd, old.st.st_mode & 07777) != 0) {
        return false;
    }
    if (old.st.st_uid != ::geteuid() || old.st.st_gid != ::getegid()) {
        if (::fchown(fd, old.st.st_uid, old.st.st_gid) == 0) {
            ::fchmod(fd, old.st.st_mode & 07777);
        }
    }
    return true;
}

// Writes the bytes to a temporary file beside the old one and renames it into its place.
bool writeInPlace(int dirFd, const std::string& name, const std::string& bytes,
                  const OldFile& old) {
    TempFile temp(dirFd);
    if (!temp.create(TempFilePrefix(name)) || !keepModeAndOwner(temp.fd(), old)) {
        return false;
    }
    if (!writeAll(temp.fd(), bytes) || ::fsync(temp.fd()) != 0 || !temp.close() ||
        !temp.renameTo(name)) {
        return false;
    }
    // Makes the rename itself durable; the new file is in place whether or not this works.
    ::fsync(dirFd);
    return true;
}

// The replacement's steps: the lock on the file's directory (see openLockedDirectory).
class PosixReplacement : public FileReplacement {
public:
    PosixReplacement(PathParts parts, std::size_t maxSize, std::chrono::milliseconds lockWait)
        : m_parts(std::move(parts)), m_maxSize(maxSize), m_lockWait(lockWait) {}

    bool lock() override { return openLockedDirectory(m_parts.dirName, m_lockWait, m_dirFd); }
    void removeStaleTemps() override { ::removeStaleTemps(m_dirFd.get(), m_parts.name); }
    bool readOld(std::string& bytes) override {
        if (!readOldFile(m_dirFd.get(), m_parts.name, m_maxSize, m_old)) {
            return false;
        }
        bytes = m_old.bytes;
        return true;
    }
    bool writeNew(const std::string& bytes) override {
        return writeInPlace(m_dirFd.get(), m_parts.name, bytes, m_old);
    }

private:
    PathParts m_parts;
    std::size_t m_maxSize;
    std::chrono::milliseconds m_lockWait;
    Fd m_dirFd;
    OldFile m_old;
};

} // namespace

bool ReplaceFileLocked(const std::string& path,
                       const std::function<std::string(const std::string&)>& edit,
                       std::size_t maxSize, std::chrono::milliseconds lockWait) {
    const std::optional<std::string> target = replacedFile(path);
    if (!target) {
        return false;
    }
    std::optional<PathParts> parts = splitPath(*target);
    if (!parts) {
        return false;
    }
    PosixReplacement steps(std::move(*parts), maxSize, lockWait);
    return ReplaceInSteps(steps, edit, maxSize);
}
