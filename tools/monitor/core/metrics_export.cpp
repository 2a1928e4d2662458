#include "metrics_export.h"

#include "folders.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    std::string in;                          // bytes of the request being read
    std::string head;                        // the response's status line and headers
    std::shared_ptr<const std::string> body; // shared with every other response in flight
    std::size_t sent = 0;                    // of head, then body
    bool closeAfter = false;
    Clock::time_point deadline;
    Clock::time_point active;

    bool writing() const { return !head.empty(); }
    std::size_t total() const { return head.size() + (body ? body->size() : 0); }
};

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The request line and headers, "\r\n" separated, without the blank line.
struct Request {
    std::string method;
    std::string target;
    std::string version;
    bool hasBody = false;
    bool close = false;
};

bool Parse(const std::string& head, Request& request) {
    std::size_t at = head.find("\r\n");
    const std::string line = head.substr(0, at);
    const auto first = line.find(' ');
    const auto second = line.rfind(' ');
    if (first == std::string::npos || second == first) {
        return false;
    }
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        return false;
    }
    bool keepAlive = request.version == "HTTP/1.1";
    while (at != std::string::npos) {
        const std::size_t from = at + 2;
        at = head.find("\r\n", from);
        const std::string field = head.substr(from, at == std::string::npos ? at : at - from);
        const auto colon = field.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = Lower(field.substr(0, colon));
        std::string value = field.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
            request.hasBody = true;
        } else if (name == "connection") {
            const std::string v = Lower(value);
            if (v.find("close") != std::string::npos) {
                keepAlive = false;
            } else if (v.find("keep-alive") != std::string::npos) {
                keepAlive = true;
            }
        }
    }
    request.close = !keepAlive;
    return true;
}

void Respond(Connection& c, int status, const char* reason, const std::string& extra,
             std::shared_ptr<const std::string> body, bool withBody, bool closeAfter) {
    const std::size_t length = body ? body->size() : 0;
    c.head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
             "Content-Length: " + std::to_string(length) + "\r\n" +
             (closeAfter ? "Connection: close\r\n" : "") + "\r\n";
    c.body = withBody ? std::move(body) : nullptr;
    c.sent = 0;
    c.closeAfter = closeAfter;
}

std::shared_ptr<const std::string> Plain(const char* text) {
    return std::make_shared<const std::string>(text);
}

} // namespace

MetricsServer::MetricsServer() : MetricsServer(Limits{}) {}

MetricsServer::MetricsServer(Limits limits) : m_limits(limits) {
    m_routes.Set("/metrics", "text/plain; version=0.0.4; charset=utf-8", "", "");
}

MetricsServer::~MetricsServer() {
    Stop();
}

std::string MetricsServer::Start(const std::string& address, int port) {
    Stop();
    const std::string failure = "cannot listen on " + address + " port " + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int e = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(),
                                  &hints, &found);
        e != 0) {
        return failure + ": " + gai_strerror(e);
    }
    int error = 0;
    for (addrinfo* a = found; a != nullptr && m_listener < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR only: SO_REUSEPORT would let a second monitor bind the same port and
        // take every other scrape, where a port in use must be an error.
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
            m_listener = fd;
        } else {
            error = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (m_listener < 0) {
        return failure + ": " + std::strerror(error);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string why = std::strerror(errno);
        close(m_listener);
        m_listener = -1;
        m_port = 0;
        return failure + ": " + why;
    }
    m_thread = std::thread([this] { Serve(); });
    return {};
}

void MetricsServer::Stop() {
    if (m_thread.joinable()) {
        const char byte = 0;
        while (write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    m_port = 0;
}

void MetricsServer::SetText(std::string text) {
    m_routes.SetBody("/metrics", std::move(text));
}

void MetricsServer::Serve() {
    std::list<Connection> connections;
    std::vector<pollfd> polled;
    std::vector<std::list<Connection>::iterator> order;
    const auto drop = [&](std::list<Connection>::iterator c) {
        close(c->fd);
        return connections.erase(c);
    };

    // Answers the request whose head ends at end (the blank line's first byte).
    const auto answer = [&](Connection& c, std::size_t end) {
        Request request;
        const std::string head = c.in.substr(0, end);
        c.in.erase(0, end + 4);
        if (!Parse(head, request)) {
            Respond(c, 400, "Bad Request", "", Plain("bad request\n"), true, true);
        } else if (request.method != "GET" && request.method != "HEAD") {
            Respond(c, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n",
                    Plain("only GET and HEAD\n"), true, true);
        } else if (request.hasBody) {
            // Whatever follows is never read: the connection closes after the answer.
            Respond(c, 413, "Content Too Large", "", Plain("no body is taken\n"), true, true);
        } else if (const auto route = m_routes.Find(request.target)) {
            // The body shares the route's life, so a route replaced meanwhile stays whole.
            Respond(c, 200, "OK", route->headers,
                    std::shared_ptr<const std::string>(route, &route->body),
                    request.method == "GET", request.close);
        } else {
            Respond(c, 404, "Not Found", "", Plain("not found\n"), request.method == "GET",
                    request.close);
        }
    };

    // Out of descriptors, the listener stays readable and would spin the loop: accepting pauses
    // for a moment instead.
    Clock::time_point acceptPaused;
    for (;;) {
        const auto now = Clock::now();
        for (auto c = connections.begin(); c != connections.end();) {
            c = c->deadline <= now ? drop(c) : std::next(c);
        }
        int wait = -1;
        for (const Connection& c : connections) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now);
            const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        const bool accepting = acceptPaused <= now;
        if (!accepting) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(acceptPaused - now);
            const int ms = static_cast<int>(left.count());
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        polled.clear();
        order.clear();
        polled.push_back({m_wake[0], POLLIN, 0});
        polled.push_back({m_listener, static_cast<short>(accepting ? POLLIN : 0), 0});
        for (auto c = connections.begin(); c != connections.end(); ++c) {
            polled.push_back({c->fd, static_cast<short>(c->writing() ? POLLOUT : POLLIN), 0});
            order.push_back(c);
        }
        const int ready = poll(polled.data(), polled.size(), wait);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (polled[0].revents != 0) {
            break;
        }
        const auto at = Clock::now();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const short events = polled[i + 2].revents;
            if (events == 0) {
                continue;
            }
            Connection& c = *order[i];
            bool gone = false;
            if (c.writing()) {
                while (!gone && c.sent < c.total()) {
                    const bool inHead = c.sent < c.head.size();
                    const char* from =
                        inHead ? c.head.data() + c.sent : c.body->data() + (c.sent - c.head.size());
                    const std::size_t size = inHead ? c.head.size() - c.sent : c.total() - c.sent;
                    const ssize_t n = send(c.fd, from, size, MSG_NOSIGNAL);
                    if (n > 0) {
                        c.sent += static_cast<std::size_t>(n);
                        c.active = at;
                        c.deadline = at + m_limits.idleTimeout;
                    } else if (n < 0 && errno == EINTR) {
                        continue;
                    } else {
                        gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                        break;
                    }
                }
                if (!gone && c.sent == c.total()) {
                    c.head.clear();
                    c.body.reset();
                    gone = c.closeAfter;
                    c.deadline = at + (c.in.empty() ? m_limits.idleTimeout : m_limits.headTimeout);
                }
            } else {
                char buffer[1024];
                const std::size_t room = m_limits.maxHead + 4 - c.in.size();
                const ssize_t n = recv(c.fd, buffer, std::min(room, sizeof buffer), 0);
                if (n > 0) {
                    if (c.in.empty()) {
                        c.deadline = at + m_limits.headTimeout;
                    }
                    c.in.append(buffer, static_cast<std::size_t>(n));
                    c.active = at;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    gone = true;
                }
            }
            if (!gone && !c.writing() && !c.in.empty()) {
                const std::size_t end = c.in.find("\r\n\r\n");
                if (end != std::string::npos && end <= m_limits.maxHead) {
                    answer(c, end);
                } else if (c.in.size() > m_limits.maxHead) {
                    c.in.clear();
                    Respond(c, 431, "Request Header Fields Too Large", "",
                            Plain("request head too large\n"), true, true);
                }
            }
            if (gone) {
                drop(order[i]);
            }
        }
        if (polled[1].revents != 0) {
            for (;;) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        acceptPaused = at + std::chrono::milliseconds(100);
                    }
                    break;
                }
                if (connections.size() >= m_limits.maxConnections) {
                    drop(std::min_element(connections.begin(), connections.end(),
                                          [](const Connection& a, const Connection& b) {
                                              return a.active < b.active;
                                          }));
                }
                Connection& c = connections.emplace_back();
                c.fd = fd;
                c.active = at;
                c.deadline = at + m_limits.headTimeout;
            }
        }
    }
    for (Connection& c : connections) {
        close(c.fd);
    }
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
