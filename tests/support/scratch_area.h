#pragma once

// A POSIX shared area that a test creates in place of a peer program, with a unique name.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

class ScratchArea {
public:
    ScratchArea(const std::string& tag, std::size_t size) : m_size(size) {
        static std::atomic<int> serial{0};
        name =
            "quelmor-test-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        m_fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            throw std::runtime_error("cannot create shared area " + name);
        }
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (view == MAP_FAILED) {
            throw std::runtime_error("cannot map shared area " + name);
        }
        m_bytes = static_cast<unsigned char*>(view);
    }
    ~ScratchArea() {
        munmap(m_bytes, m_size);
        close(m_fd);
        shm_unlink(("/" + name).c_str());
    }
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    double doubleAt(std::size_t offset) const { return read<double>(offset); }
    int32_t int32At(std::size_t offset) const { return read<int32_t>(offset); }
    uint8_t byteAt(std::size_t offset) const { return m_bytes[offset]; }
    void setDouble(std::size_t offset, double value) {
        std::memcpy(m_bytes + offset, &value, sizeof value);
    }

    std::string name; // without the leading slash, as the publisher takes it

private:
    template <class T> T read(std::size_t offset) const {
        T value;
        std::memcpy(&value, m_bytes + offset, sizeof value);
        return value;
    }

    std::size_t m_size;
    int m_fd = -1;
    unsigned char* m_bytes = nullptr;
};

// The two peers' layouts as far as the tests look at them.
inline constexpr std::size_t CompanionAreaSize = 80; // ten slots of 8 bytes
inline constexpr std::size_t MbmAreaSize = 2648;     // through the entry of sensor 32
inline constexpr std::size_t companionSlot(int sensor) {
    return 8 * static_cast<std::size_t>(sensor - 1);
}
inline constexpr std::size_t mbmEntry(int sensor) {
    return 8 + 80 * static_cast<std::size_t>(sensor);
}
