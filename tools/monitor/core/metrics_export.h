#pragma once

// Prometheus export: the text exposition served at /metrics over HTTP, and the node_exporter
// textfile form.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// Serves the last text handed to SetText at GET /metrics, on its own thread.
class MetricsServer {
public:
    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds to the address and port (0: any free port) and starts serving. Empty on success.
    std::string Start(const std::string& address, int port);
    void Stop();
    bool running() const { return m_thread.joinable(); }
    int port() const { return m_port; }

    void SetText(std::string text);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_text;
    int m_port = 0;
};

// Replaces the file at path with the text as one step: written to a temporary file beside it
// (not ending in .prom, so a collector never reads it half-written), synced, then renamed over
// the old one. Empty on success.
std::string WriteTextfile(const std::string& path, const std::string& text);
