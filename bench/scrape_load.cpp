// Scrapes a Prometheus endpoint on loopback while crowds of hostile clients hold and churn its
// connections, and reports how many scrapes were answered and how long they took.
//
//   scrape_load PORT [SECONDS] [IDLE] [SLOW] [RECONNECTING] [SCRAPERS]
//
// IDLE clients connect once and send nothing; SLOW ones send a request a byte every 100 ms (so
// the head deadline closes them) and connect again when closed; RECONNECTING ones send nothing
// and connect again as soon as they are closed; SCRAPERS clients each send whole GET /metrics
// requests one after another on fresh connections, each given 5 s. Everything runs in one
// thread polling every socket. Loopback only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// main turns the loop index 0 to 3 into a Kind, so this order must match the order of the IDLE,
// SLOW, RECONNECTING and SCRAPERS counts read from the arguments.
enum class Kind { Idle, Slow, Reconnecting, Scraper };

// One connection and its progress: fd is -1 while there is no connection, sent counts the request
// bytes already sent on it, received gathers the reply, started times both a scrape's latency and
// its 5 s limit, and nextByte paces only the Slow clients.
struct Client {
    Kind kind = Kind::Idle;
    int fd = -1;
    std::size_t sent = 0;
    std::string received;
    Clock::time_point started;
    Clock::time_point nextByte;
};

// Every client that sends anything sends this request; "Connection: close" makes the server's
// closing of the connection the end of a reply, which is how a Scraper tells that its answer is
// complete.
const std::string Request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
constexpr auto ScrapeLimit = std::chrono::seconds(5);

// The socket is non-blocking, so connect usually fails with EINPROGRESS and the descriptor is
// returned before the handshake ends; poll later reports it writable. Any other failure gives -1,
// which the main loop turns into another attempt for every kind but Idle.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed the connection; takes what it sent meanwhile.
bool Closed(Client& c) {
    // Drains everything readable until recv would block; a zero read (orderly close) or an error
    // other than would-block and EINTR both count as closed.
    char buffer[16384];
    for (;;) {
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// An argument that is not a number gives 0; for example "scrape_load 9100 30" runs 30 s with the
// default 1000 idle, 200 slow, 100 reconnecting clients and 1 scraper.
long Number(int argc, char** argv, int at, long fallback) {
    return argc > at ? std::strtol(argv[at], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scrape_load PORT [SECONDS] [IDLE] [SLOW] [RECONNECTING] "
                             "[SCRAPERS]\n");
        return 2;
    }
    const int port = static_cast<int>(Number(argc, argv, 1, 0));
    const auto seconds = std::chrono::seconds(Number(argc, argv, 2, 10));
    const long counts[] = {Number(argc, argv, 3, 1000), Number(argc, argv, 4, 200),
                           Number(argc, argv, 5, 100), Number(argc, argv, 6, 1)};
    // The default counts alone open 1301 sockets, more than a soft limit of 1024 allows, so the
    // soft limit is raised to the hard one; failures are ignored.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<Client> clients;
    const auto start = Clock::now();
    for (int k = 0; k < 4; ++k) {
        for (long i = 0; i < counts[k]; ++i) {
            Client c;
            c.kind = static_cast<Kind>(k);
            c.fd = Connect(port);
            c.started = c.nextByte = Clock::now();
            clients.push_back(std::move(c));
        }
    }
    long scrapes = 0, answered = 0, lost = 0, idleDropped = 0, reconnects = 0;
    std::vector<double> latencies;
    // Counts a reconnect for every kind; the Scraper branch takes it back.
    const auto renew = [&](Client& c) {
        close(c.fd);
        c.fd = Connect(port);
        c.sent = 0;
        c.received.clear();
        c.started = c.nextByte = Clock::now();
        ++reconnects;
    };
    const auto end = start + seconds;
    std::vector<pollfd> polled;
    // polled is rebuilt in client order each round so that polled[i] answers for clients[i]; poll
    // ignores entries whose fd is -1, leaving their revents at 0.
    while (Clock::now() < end) {
        polled.clear();
        for (const Client& c : clients) {
            const bool sending = (c.kind == Kind::Scraper && c.sent < Request.size());
            polled.push_back({c.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
        }
        // The 20 ms timeout lets the Slow pacing and the scrape deadline be checked even when no
        // socket has an event.
        poll(polled.data(), polled.size(), 20);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            // An Idle client dropped by the server stays gone for the run; every other kind
            // connects again at once.
            if (c.fd < 0) {
                if (c.kind != Kind::Idle) {
                    renew(c);
                }
                continue;
            }
            const short events = polled[i].revents;
            switch (c.kind) {
            case Kind::Idle:
                if (events != 0 && Closed(c)) {
                    close(c.fd);
                    c.fd = -1;
                    ++idleDropped;
                }
                break;
            case Kind::Reconnecting:
                if (events != 0 && Closed(c)) {
                    renew(c);
                }
                break;
            case Kind::Slow:
                if (events != 0 && Closed(c)) {
                    renew(c);
                } else if (now >= c.nextByte && c.sent < Request.size()) {
                    if (send(c.fd, Request.data() + c.sent, 1, MSG_NOSIGNAL) == 1) {
                        ++c.sent;
                    }
                    c.nextByte = now + std::chrono::milliseconds(100);
                }
                break;
            case Kind::Scraper: {
                // A partial send leaves sent short, so the next writable round continues where
                // this one stopped.
                if ((events & POLLOUT) != 0 && c.sent < Request.size()) {
                    const ssize_t n =
                        send(c.fd, Request.data() + c.sent, Request.size() - c.sent, MSG_NOSIGNAL);
                    if (n > 0) {
                        c.sent += static_cast<std::size_t>(n);
                    }
                }
                const bool closed = (events & (POLLIN | POLLHUP | POLLERR)) != 0 && Closed(c);
                const bool late = now - c.started > ScrapeLimit;
                if (closed || late) {
                    ++scrapes;
                    // Only a reply that starts with a 200 status line and arrives within the limit
                    // counts as answered; a late one is lost even if it was a 200.
                    const bool ok = c.received.rfind("HTTP/1.1 200", 0) == 0;
                    if (ok && !late) {
                        ++answered;
                        latencies.push_back(
                            std::chrono::duration<double, std::milli>(now - c.started).count());
                    } else {
                        ++lost;
                    }
                    renew(c);
                    --reconnects; // a new scrape, not a reconnect
                }
                break;
            }
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // Nearest rank, rounded down and capped at the last entry: with 200 latencies, p50 is index
    // 100 and p99 is index 198.
    const auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(
                         latencies.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    std::printf("%ld idle, %ld slow, %ld reconnecting clients, %ld scrapers, %lld s: "
                "%ld scrapes, %ld answered, %ld lost; latency ms p50 %.1f p99 %.1f max %.1f; "
                "%ld reconnects, %ld idle clients dropped\n",
                counts[0], counts[1], counts[2], counts[3], static_cast<long long>(seconds.count()),
                scrapes, answered, lost, at(0.5), at(0.99),
                latencies.empty() ? 0.0 : latencies.back(), reconnects, idleDropped);
    for (Client& c : clients) {
        close(c.fd);
    }
    // Any lost scrape makes the exit status 1; a run with no scrapes at all still returns 0.
    return lost == 0 ? 0 : 1;
}
