#pragma once

// What the monitor's HTTP server answers at each path: a table from path to the response's
// headers (content type and any others) and body. The thread that reads the engine changes
// bodies while the server's thread answers from the same table; a response in flight keeps
// the route it was answered from, so a body is never copied per connection and never changes
// under a response being sent.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct HttpRoute {
    // Header lines of a 200 response, each ending in "\r\n": Content-Type first, then any others
    // the route asks for. Content-Length and Connection are the server's.
    std::string headers;
    std::string body;
};

class HttpRoutes {
public:
    // Adds the path, or replaces what it answers. extraHeaders are whole header lines, each
    // ending in "\r\n".
    void Set(const std::string& path, std::string_view contentType, std::string_view extraHeaders,
             std::string body);
    // Replaces the body of a path that was Set, keeping its headers; a path never Set stays
    // unknown.
    void SetBody(const std::string& path, std::string body);

    // The route for a request target: its path, up to any query, matched whole; null for an
    // unknown path.
    std::shared_ptr<const HttpRoute> Find(std::string_view target) const;

private:
    void Replace(const std::string& path, std::shared_ptr<const HttpRoute> route);

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const HttpRoute>, std::less<>> m_routes;
};
