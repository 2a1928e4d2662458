#pragma once

// Small fixtures of the monitor's tests: a scratch directory, a free loopback port, a child
// process with a time limit, a file read back, a sensor's record.

#include "core/publication/peer_layout.h"
#include "peer_areas.h"
#include "support/test_area.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A sensor's record as a peer's area holds it: the lowest and highest a degree either side of
// the current temperature, the total as given, else current times count.
inline SensorRecord Record(int sensor, double current, int count,
                           std::optional<long double> total = std::nullopt) {
    SensorRecord r;
    r.sensor = sensor;
    r.current = current;
    r.lowest = current - 1;
    r.highest = current + 1;
    r.count = count;
    r.total = total.value_or(static_cast<long double>(current) * count);
    return r;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelmor-mon-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loopback port that was free a moment ago.
inline int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Whether something accepts connections on the loopback port.
inline bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The first of the candidates that exists and can be run, or "".
inline std::string FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        if (access(c.c_str(), X_OK) == 0) {
            return c;
        }
    }
    return {};
}

// A program run in the background, killed (SIGKILL) and reaped when the object goes. Its stdout
// and stderr go to the output file, or stderr to errorFd when one is given.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv, const std::string& output = "/dev/null",
                     int errorFd = -1) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (std::freopen(output.c_str(), "w", stdout) == nullptr ||
                std::freopen(output.c_str(), "a", stderr) == nullptr ||
                (errorFd >= 0 && dup2(errorFd, STDERR_FILENO) < 0)) {
                _exit(126);
            }
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() { Kill(SIGKILL); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    // Sends the signal and waits (at most 10 s) for the end; the exit code, 128 + signal, or -1.
    int Kill(int signal) {
        if (m_pid <= 0) {
            return m_status;
        }
        kill(m_pid, signal);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Waits up to `limit` for the condition.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline void PutRecord(std::span<unsigned char> area, int n, double current, double lowest,
                      double highest, int32_t count) {
    unsigned char* e = area.data() + MbmEntryOffset(n);
    e[MbmField::Type] = 1;
    std::memcpy(e + MbmField::Current, &current, 8);
    std::memcpy(e + MbmField::Lowest, &lowest, 8);
    std::memcpy(e + MbmField::Highest, &highest, 8);
    std::memcpy(e + MbmField::Count, &count, 4);
    const Extended total = EncodeExtended(static_cast<std::int64_t>(current) * count);
    std::memcpy(e + MbmField::Total, total.data(), total.size());
}
