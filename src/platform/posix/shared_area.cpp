#include "platform/shared_area.h"

#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------------
// Stores that survive an owner's shrink. While a guarded store runs, the thread's guard names
// the bytes it touches; a SIGBUS raised by the kernel for an address among them jumps back out
// of the store. Anything else is passed on to the previous handler as if ours were not there.

struct StoreGuard {
    sigjmp_buf jump;
    const unsigned char* begin;
    const unsigned char* end;
};

// initial-exec: the handler must not be the first to touch the thread's storage.
__attribute__((tls_model("initial-exec"))) thread_local StoreGuard* t_guard = nullptr;

struct sigaction g_previousBus;

void resetToDefault() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGBUS, &dfl, nullptr);
}

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
    StoreGuard* guard = t_guard;
    // si_code > 0: raised by the kernel for an access, not sent by someone.
    const bool fault = info != nullptr && info->si_code > 0;
    if (guard != nullptr && fault) {
        const auto* at = static_cast<const unsigned char*>(info->si_addr);
        if (at >= guard->begin && at < guard->end) {
            t_guard = nullptr;
            siglongjmp(guard->jump, 1);
        }
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0) {
        g_previousBus.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBus.sa_handler == SIG_IGN && !fault) {
        return;
    }
    if (g_previousBus.sa_handler == SIG_DFL || g_previousBus.sa_handler == SIG_IGN) {
        resetToDefault();
        if (!fault) {
            (void)raise(signal);
        }
        // A fault: returning repeats the access, which now ends the process the default way.
        return;
    }
    g_previousBus.sa_handler(signal);
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked without saving and
        // restoring the signal mask around every store (a system call each).
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigaction(SIGBUS, &action, &g_previousBus);
    });
}

// Copies n bytes into the mapping; false when it faulted.
[[gnu::noinline]] bool GuardedStore(unsigned char* to, const unsigned char* from, std::size_t n) {
    StoreGuard guard{};
    guard.begin = to;
    guard.end = to + n;
    if (sigsetjmp(guard.jump, 0) != 0) {
        return false;
    }
    t_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

// Where shm_open keeps its objects (glibc and musl alike). Only the one look of open() goes by
// this path: were the objects kept elsewhere, the path would lead to no object or another, the
// look would never match, and every open() would be the full look-up.
constexpr std::string_view ObjectDirectory = "/dev/shm/";

// Whether the status change time `changed` lies before `clock` (CLOCK_REALTIME_COARSE, read
// before the object's status was). A change of status stamps the coarse clock's time of that
// moment or a later one, so once the clock has moved past the stamp we read, no later change can
// carry the same stamp. Read in the same tick, a later change in that tick could.
bool changedBefore(const struct timespec& changed, const struct timespec& clock) {
    return changed.tv_sec < clock.tv_sec ||
           (changed.tv_sec == clock.tv_sec && changed.tv_nsec < clock.tv_nsec);
}

} // namespace

SharedArea::Status SharedArea::statusOf(const struct stat& st) {
    Status status;
    status.device = static_cast<std::uintmax_t>(st.st_dev);
    status.inode = static_cast<std::uintmax_t>(st.st_ino);
    status.size = static_cast<std::uintmax_t>(st.st_size);
    status.mode = static_cast<std::uintmax_t>(st.st_mode);
    status.owner = static_cast<std::uintmax_t>(st.st_uid);
    status.group = static_cast<std::uintmax_t>(st.st_gid);
    status.changedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    status.changedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return status;
}

bool SharedArea::unchanged(std::string_view name) const {
    if (m_view == nullptr || m_path.empty() ||
        std::string_view(m_path).substr(ObjectDirectory.size()) != name) {
        return false;
    }
    // The name, not a descriptor: a replacement shows only there. Not following a link: whatever
    // stands under the name is what counts.
    struct stat st {};
    return fstatat(AT_FDCWD, m_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           statusOf(st) == m_status;
}

bool SharedArea::open(std::string_view name) {
    if (unchanged(name)) {
        return true;
    }
    struct timespec clock {};
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    // Read-write and never O_CREAT: only the owner makes the area. Never waiting and never
    // following a link: see OpenSharedObject.
    const SharedObject object = OpenSharedObject(name, O_RDWR);
    if (object.fd < 0) {
        release();
        return false;
    }
    // An empty object takes no writes, and one without a write permission bit is left alone
    // even by root.
    const struct stat& st = object.st;
    const int fd = object.fd;
    const bool usable = st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= SIZE_MAX &&
                        (st.st_mode & 0222) != 0;
    if (!usable) {
        close(fd);
        release();
        return false;
    }
    const Status status = statusOf(st);
    const auto size = static_cast<std::size_t>(st.st_size);
    const bool sameObject = m_view != nullptr && m_size == size &&
                            m_status.device == status.device && m_status.inode == status.inode;
    if (!sameObject) {
        release();
        installBusHandler();
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            return false;
        }
        m_view = static_cast<unsigned char*>(view);
        m_size = size;
    }
    close(fd);
    m_status = status;
    m_path.clear();
    if (changedBefore(st.st_ctim, clock)) {
        m_path.reserve(ObjectDirectory.size() + name.size());
        m_path.append(ObjectDirectory).append(name);
    }
    return true;
}

void SharedArea::release() {
    if (m_view != nullptr) {
        munmap(m_view, m_size);
    }
    m_view = nullptr;
    m_size = 0;
    m_status = {};
    m_path.clear();
}

void SharedArea::done() {
    // The mapping stays for the next open(), which checks that it still fits the object.
}

bool SharedArea::write(std::size_t offset, std::span<const unsigned char> bytes) {
    if (m_view == nullptr || offset > m_size || bytes.size() > m_size - offset) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    if (!GuardedStore(m_view + offset, bytes.data(), bytes.size())) {
        // The owner shrank the area under us: nothing more goes into it until it is looked up
        // again.
        release();
        return false;
    }
    return true;
}
