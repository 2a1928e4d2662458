#include "platform/shared_area.h"

#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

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

} // namespace

bool SharedArea::open(std::string_view name) {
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
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto device = static_cast<std::uintmax_t>(st.st_dev);
    const auto inode = static_cast<std::uintmax_t>(st.st_ino);
    if (m_view != nullptr && m_size == size && m_device == device && m_inode == inode) {
        close(fd);
        return true;
    }
    release();
    installBusHandler();
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) {
        return false;
    }
    m_view = static_cast<unsigned char*>(view);
    m_size = size;
    m_device = device;
    m_inode = inode;
    return true;
}

void SharedArea::release() {
    if (m_view != nullptr) {
        munmap(m_view, m_size);
    }
    m_view = nullptr;
    m_size = 0;
    m_device = 0;
    m_inode = 0;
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
