#pragma once

// Prometheus export: the text exposition served at /metrics over HTTP, and the node_exporter
// textfile form.

#include "http_routes.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

// A request as the server reads it: its line and the headers that decide how it is answered.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    bool hasBody = false; // it announces a body (Content-Length other than 0, Transfer-Encoding)
    bool close = false;   // the connection closes after the answer
};

// What a request is answered with. The server adds Content-Length and Connection itself, and
// leaves the body out for HEAD.
struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::string headers; // further header lines, each ending in "\r\n"
    std::shared_ptr<const std::string> body;
};

// Serves the last text handed to SetText at GET (or HEAD) /metrics, and whatever else its
// routes() hold at their paths, on a thread of its own that
// holds every connection in one poll loop, so that what any client does costs a bounded amount:
// at most maxConnections are open, a request's line and headers must fit in maxHead bytes and
// arrive within headTimeout, a kept-alive connection is closed after idleTimeout without a
// request, and a request that announces a body is refused before any of it is read. A request
// that has arrived whole is always answered: when every place is taken, a new connection makes
// room only by closing one with nothing to answer (no response on its way, no whole request
// waiting, established at least newcomerGrace ago, so that a client that has just connected has
// its request read), the one quiet for longest; while there is none, new connections wait in the
// listen queue. The text is shared by every response in flight, not copied per connection.
class MetricsServer {
public:
    struct Limits {
        std::size_t maxConnections = 64;
        std::size_t maxHead = 4096;
        std::chrono::milliseconds headTimeout{2000};
        std::chrono::milliseconds idleTimeout{5000};
        std::chrono::milliseconds newcomerGrace{100};
    };

    MetricsServer();
    explicit MetricsServer(Limits limits);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds to the address and port (0: any free port) and starts serving. Empty on success.
    std::string Start(const std::string& address, int port);
    void Stop();
    bool running() const { return m_thread.joinable(); }
    int port() const { return m_port; }

    void SetText(std::string text);
    // The paths served, /metrics among them; they stay across Stop and Start.
    HttpRoutes& routes() { return m_routes; }

private:
    // The connections and their steps: accept, read, answer, write, expire.
    class Loop;

    // The response to a whole GET or HEAD request without a body, on the server's thread: the
    // one place where paths are served.
    HttpResponse Answer(const HttpRequest& request);

    Limits m_limits;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    HttpRoutes m_routes;
    int m_port = 0;
};

// Replaces the file at path with the text as one step: written to a temporary file beside it
// (a hidden name with an unguessable tag, not ending in .prom, so a collector never reads it
// half-written; created exclusively, never through a link), synced, then renamed over the old
// one. Empty on success.
std::string WriteTextfile(const std::string& path, const std::string& text);
