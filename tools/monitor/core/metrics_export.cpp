#include "metrics_export.h"

#include "folders.h"
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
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
    Clock::time_point established; // the handshake, counting the wait in the listen queue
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
bool Parse(const std::string& head, HttpRequest& request) {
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

void Respond(Connection& c, HttpResponse response, bool withBody, bool closeAfter) {
    const std::size_t length = response.body ? response.body->size() : 0;
    c.head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n" +
             response.headers + "Content-Length: " + std::to_string(length) + "\r\n" +
             (closeAfter ? "Connection: close\r\n" : "") + "\r\n";
    c.body = withBody ? std::move(response.body) : nullptr;
    c.sent = 0;
    c.closeAfter = closeAfter;
}

HttpResponse Plain(int status, const char* reason, const char* text, std::string headers = {}) {
    return {status, reason, std::move(headers), std::make_shared<const std::string>(text)};
}

// When the connection was established. Linux counts the time since data last came in from the
// handshake on, so before the first byte it is the connection's age, its wait in the listen
// queue included; elsewhere the moment it was accepted.
Clock::time_point Established(int fd, Clock::time_point now) {
#ifdef TCP_INFO
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
        return now - std::chrono::milliseconds(info.tcpi_last_data_recv);
    }
#endif
    return now;
}

} // namespace

// Every connection in one poll loop, each step a function of its own.
class MetricsServer::Loop {
public:
    explicit Loop(MetricsServer& server) : m_server(server), m_limits(server.m_limits) {}
    ~Loop() {
        for (Connection& c : m_connections) {
            close(c.fd);
        }
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void Run() {
        for (;;) {
            Expire(Clock::now());
            const int ready = Poll();
            if (ready < 0 && errno != EINTR) {
                return;
            }
            if (ready <= 0) {
                continue;
            }
            if (m_polled[0].revents != 0) {
                return; // Stop
            }
            const auto now = Clock::now();
            for (std::size_t i = 0; i < m_order.size(); ++i) {
                if (m_polled[i + 2].revents != 0) {
                    Serve(m_order[i], now);
                }
            }
            if (m_polled[1].revents != 0) {
                Accept(now);
            }
        }
    }

private:
    using Entry = std::list<Connection>::iterator;

    // Waits for the next event or deadline; poll's result.
    int Poll() {
        const auto now = Clock::now();
        int wait = -1;
        const auto until = [&](Clock::time_point then) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now);
            const int ms = static_cast<int>(std::max<long long>(left.count(), 0));
            wait = wait < 0 ? ms : std::min(wait, ms);
        };
        for (const Connection& c : m_connections) {
            until(c.deadline);
        }
        const bool accepting = m_acceptPaused <= now;
        if (!accepting) {
            until(m_acceptPaused);
        }
        m_polled.clear();
        m_order.clear();
        m_polled.push_back({m_server.m_wake[0], POLLIN, 0});
        m_polled.push_back({m_server.m_listener, static_cast<short>(accepting ? POLLIN : 0), 0});
        for (auto c = m_connections.begin(); c != m_connections.end(); ++c) {
            m_polled.push_back({c->fd, static_cast<short>(c->writing() ? POLLOUT : POLLIN), 0});
            m_order.push_back(c);
        }
        return poll(m_polled.data(), m_polled.size(), wait);
    }

    // Closes what has passed its deadline: a head not in within headTimeout, a kept-alive
    // connection idle for idleTimeout, a response not taken for idleTimeout.
    void Expire(Clock::time_point now) {
        for (auto c = m_connections.begin(); c != m_connections.end();) {
            c = c->deadline <= now ? Drop(c) : std::next(c);
        }
    }

    // A connection the poll reported on: what it sent read and answered, what is due written.
    void Serve(Entry c, Clock::time_point now) {
        const bool alive = c->writing() ? Write(*c, now) : Read(*c, now);
        if (!alive || !AnswerWaiting(*c, now)) {
            Drop(c);
        }
    }

    // Takes the connections waiting in the listen queue while there is room or a connection
    // with nothing to answer to make room.
    void Accept(Clock::time_point now) {
        for (;;) {
            std::optional<Entry> victim;
            if (m_connections.size() >= m_limits.maxConnections) {
                victim = Victim(now);
                if (m_connections.size() >= m_limits.maxConnections && !victim) {
                    return; // m_acceptPaused says when to look again
                }
            }
            const int fd =
                accept4(m_server.m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors the listener stays readable and would spin the loop.
                    m_acceptPaused = now + std::chrono::milliseconds(100);
                }
                return;
            }
            if (victim) {
                Drop(*victim);
            }
            Connection& c = m_connections.emplace_back();
            c.fd = fd;
            c.established = Established(fd, now);
            c.active = now;
            c.deadline = now + m_limits.headTimeout;
        }
    }

    // The connection quiet for longest that has nothing to answer, after reading whatever has
    // come in on each one looked at (a request found whole is answered, and its connection
    // kept). A connection found closed by its client makes room by itself. Without one,
    // accepting pauses until the next newcomer's grace ends, at most for 100 ms.
    std::optional<Entry> Victim(Clock::time_point now) {
        std::vector<Entry> candidates;
        for (auto c = m_connections.begin(); c != m_connections.end(); ++c) {
            candidates.push_back(c);
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](Entry a, Entry b) { return a->active < b->active; });
        Clock::time_point recheck = now + std::chrono::milliseconds(100);
        for (Entry c : candidates) {
            if (c->writing()) {
                continue;
            }
            if (!Read(*c, now) || !AnswerWaiting(*c, now)) {
                Drop(c);
                return std::nullopt; // room made
            }
            if (c->writing()) {
                continue;
            }
            if (c->established + m_limits.newcomerGrace > now) {
                recheck = std::min(recheck, c->established + m_limits.newcomerGrace);
                continue;
            }
            return c;
        }
        m_acceptPaused = recheck;
        return std::nullopt;
    }

    // Takes what the client sent, up to a head's worth; false when the client is gone.
    bool Read(Connection& c, Clock::time_point now) {
        char buffer[1024];
        const std::size_t room = m_limits.maxHead + 4 - c.in.size();
        if (room == 0) {
            return true;
        }
        const ssize_t n = recv(c.fd, buffer, std::min(room, sizeof buffer), 0);
        if (n > 0) {
            if (c.in.empty()) {
                c.deadline = now + m_limits.headTimeout;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            c.active = now;
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }

    // Turns each whole request that has come in into its response and sends what the client
    // takes of it at once, request after request while each response goes out whole; false when
    // the client is gone or an answer closes the connection.
    bool AnswerWaiting(Connection& c, Clock::time_point now) {
        while (!c.writing() && !c.in.empty()) {
            const std::size_t end = c.in.find("\r\n\r\n");
            if (end != std::string::npos && end <= m_limits.maxHead) {
                const std::string head = c.in.substr(0, end);
                c.in.erase(0, end + 4);
                Answer(c, head);
            } else if (c.in.size() > m_limits.maxHead) {
                c.in.clear();
                Respond(c,
                        Plain(431, "Request Header Fields Too Large", "request head too large\n"),
                        true, true);
            } else {
                break;
            }
            if (!Write(c, now)) {
                return false;
            }
        }
        return true;
    }

    // The protocol's refusals here; what a good request gets comes from the server's Answer.
    void Answer(Connection& c, const std::string& head) {
        HttpRequest request;
        if (!Parse(head, request)) {
            Respond(c, Plain(400, "Bad Request", "bad request\n"), true, true);
        } else if (request.method != "GET" && request.method != "HEAD") {
            Respond(c,
                    Plain(405, "Method Not Allowed", "only GET and HEAD\n", "Allow: GET, HEAD\r\n"),
                    true, true);
        } else if (request.hasBody) {
            // Whatever follows is never read: the connection closes after the answer.
            Respond(c, Plain(413, "Content Too Large", "no body is taken\n"), true, true);
        } else {
            Respond(c, m_server.Answer(request), request.method == "GET", request.close);
        }
    }

    // Sends what the client takes of the response; false when the client is gone or the
    // response, sent whole, closes the connection.
    bool Write(Connection& c, Clock::time_point now) {
        while (c.sent < c.total()) {
            const bool inHead = c.sent < c.head.size();
            const char* from =
                inHead ? c.head.data() + c.sent : c.body->data() + (c.sent - c.head.size());
            const std::size_t size = inHead ? c.head.size() - c.sent : c.total() - c.sent;
            const ssize_t n = send(c.fd, from, size, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                c.active = now;
                c.deadline = now + m_limits.idleTimeout;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        c.head.clear();
        c.body.reset();
        if (c.closeAfter) {
            return false;
        }
        c.deadline = now + (c.in.empty() ? m_limits.idleTimeout : m_limits.headTimeout);
        return true;
    }

    Entry Drop(Entry c) {
        close(c->fd);
        m_acceptPaused = {}; // room for the next in the listen queue
        return m_connections.erase(c);
    }

    MetricsServer& m_server;
    const Limits& m_limits;
    std::list<Connection> m_connections;
    std::vector<pollfd> m_polled;
    std::vector<Entry> m_order;
    Clock::time_point m_acceptPaused;
};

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
    m_thread = std::thread([this] { Loop(*this).Run(); });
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

HttpResponse MetricsServer::Answer(const HttpRequest& request) {
    const auto route = m_routes.Find(request.target);
    if (!route) {
        return Plain(404, "Not Found", "not found\n");
    }
    // The body shares the route's life, so a route replaced meanwhile stays whole.
    return {200, "OK", route->headers, std::shared_ptr<const std::string>(route, &route->body)};
}

namespace {

// A new file of its own beside path, named by TempFilePrefix and a tag nobody can guess ahead:
// created exclusively and never through a link, so that nothing planted under the name can
// make the monitor write elsewhere. The descriptor, or -1 with errno set.
int CreateTemporary(const std::string& path, std::string& temporary) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string prefix =
        folder + TempFilePrefix(slash == std::string::npos ? path : path.substr(slash + 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto clock = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
        temporary = prefix + TempFileTag(clock, static_cast<std::uint64_t>(getpid()));
        const int fd =
            open(temporary.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

std::string WriteTextfile(const std::string& path, const std::string& text) {
    std::string temporary;
    int fd = CreateTemporary(path, temporary);
    if (fd < 0 && errno == ENOENT) {
        if (std::string error = MakeFoldersFor(path, 0755); !error.empty()) {
            return error;
        }
        fd = CreateTemporary(path, temporary);
    }
    if (fd < 0) {
        // Named by the file, not by the temporary one, so a lasting failure reads the same.
        return "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    }
    // node_exporter reads it as a user of its own, whatever our umask.
    if (fchmod(fd, 0644) != 0) {
        const int code = errno;
        close(fd);
        unlink(temporary.c_str());
        return "cannot set the mode of " + temporary + ": " + std::strerror(code);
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
