#include "metrics_export.h"

#include "folders.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() {
    Stop();
}

std::string MetricsServer::Start(const std::string& address, int port) {
    Stop();
    m_server = std::make_unique<httplib::Server>();
    // The library's default also sets SO_REUSEPORT, which would let a second monitor bind the
    // same port and take every other scrape: a port in use must be an error instead.
    m_server->set_socket_options([](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        std::string text;
        {
            const std::lock_guard lock(m_mutex);
            text = m_text;
        }
        response.set_content(text, "text/plain; version=0.0.4; charset=utf-8");
    });
    if (port == 0) {
        m_port = m_server->bind_to_any_port(address);
    } else if (m_server->bind_to_port(address, port)) {
        m_port = port;
    } else {
        m_port = -1;
    }
    if (m_port <= 0) {
        m_server.reset();
        m_port = 0;
        return "cannot listen on " + address + " port " + std::to_string(port);
    }
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // The server only takes a stop once it runs; a stop before that would be lost and leave
    // the thread listening for good.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

void MetricsServer::Stop() {
    if (m_server) {
        m_server->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_server.reset();
    m_port = 0;
}

void MetricsServer::SetText(std::string text) {
    const std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

std::string WriteTextfile(const std::string& path, const std::string& text) {
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    int fd = open(temporary.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        if (std::string error = MakeFoldersFor(path); !error.empty()) {
            return error;
        }
        fd = open(temporary.c_str(), flags, 0644);
    }
    if (fd < 0) {
        return "cannot create " + temporary + ": " + std::strerror(errno);
    }
    std::size_t done = 0;
    std::string error;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error.empty() && fsync(fd) != 0) {
        error = std::strerror(errno);
    }
    close(fd);
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        unlink(temporary.c_str());
        return "cannot write " + path + ": " + error;
    }
    return {};
}
