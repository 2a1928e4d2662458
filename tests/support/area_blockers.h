#pragma once

// What may stand under an area's name and make an open of it wait: a FIFO (until a writer comes)
// and a plain area that someone holds a write lease on (until the holder lets go, by default
// 45 s after the break began). The readers must take both as "no area", at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class AreaBlocker {
public:
    enum class Kind { Fifo, Lease };

    // A FIFO under the name, or an area of `size` bytes (every byte `fill`) leased by this
    // process. ready() tells whether it could be made; why() says what failed.
    AreaBlocker(Kind kind, std::string name, std::size_t size = 80, unsigned char fill = 0)
        : m_name(std::move(name)) {
        const std::string path = "/dev/shm/" + m_name;
        if (kind == Kind::Fifo) {
            if (mkfifo(path.c_str(), 0600) != 0) {
                m_why = std::string("mkfifo: ") + std::strerror(errno);
            }
            return;
        }
        const int made = shm_open(("/" + m_name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (made < 0) {
            m_why = std::string("shm_open: ") + std::strerror(errno);
            return;
        }
        const std::vector<unsigned char> bytes(size, fill);
        const bool filled = ftruncate(made, static_cast<off_t>(size)) == 0 &&
                            pwrite(made, bytes.data(), size, 0) == static_cast<ssize_t>(size);
        close(made); // a write lease needs every other descriptor of the file closed
        if (!filled) {
            m_why = "cannot fill the area";
            return;
        }
        // The holder hears of a break by SIGIO, whose default would end this process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGIO, &ignore, &m_previousIo);
        m_ignoringIo = true;
        m_holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_holder < 0 || fcntl(m_holder, F_SETLEASE, F_WRLCK) != 0 ||
            fcntl(m_holder, F_GETLEASE) != F_WRLCK) {
            m_why = std::string("no write lease on a shared area here: ") + std::strerror(errno);
        }
    }
    ~AreaBlocker() {
        if (m_holder >= 0) {
            close(m_holder);
        }
        if (m_ignoringIo) {
            sigaction(SIGIO, &m_previousIo, nullptr);
        }
        unlink(("/dev/shm/" + m_name).c_str());
    }
    AreaBlocker(const AreaBlocker&) = delete;
    AreaBlocker& operator=(const AreaBlocker&) = delete;

    bool ready() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

private:
    std::string m_name;
    std::string m_why;
    int m_holder = -1;
    bool m_ignoringIo = false;
    struct sigaction m_previousIo {};
};
