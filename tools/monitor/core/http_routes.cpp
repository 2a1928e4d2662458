/*
 * Builds and swaps the routes of the path table. Set makes a route from a content type, header
 * lines and a body, and SetBody makes one from an existing route's headers and a new body. Both
 * hand it to Replace, which swaps the table's pointer under the mutex. Find drops any query and
 * copies the pointer out, so a caller keeps a route that later replacements never touch.
 */
#include "http_routes.h"

#include <utility>

void HttpRoutes::Set(const std::string& path, std::string_view contentType,
                     std::string_view extraHeaders, std::string body) {
    auto route = std::make_shared<HttpRoute>();
    route->headers.append("Content-Type: ").append(contentType).append("\r\n").append(extraHeaders);
    route->body = std::move(body);
    Replace(path, std::move(route));
}

void HttpRoutes::SetBody(const std::string& path, std::string body) {
    std::shared_ptr<const HttpRoute> old = Find(path);
    if (!old) {
        return;
    }
    Replace(path, std::make_shared<const HttpRoute>(HttpRoute{old->headers, std::move(body)}));
}

void HttpRoutes::Replace(const std::string& path, std::shared_ptr<const HttpRoute> route) {
    // Routes are made and let go of outside the lock: the server's thread only ever waits for
    // a pointer's copy.
    std::shared_ptr<const HttpRoute> old;
    const std::lock_guard lock(m_mutex);
    // `old` is declared before the guard, so the replaced route is let go of after the mutex is
    // released.
    old = std::exchange(m_routes[path], std::move(route));
}

std::shared_ptr<const HttpRoute> HttpRoutes::Find(std::string_view target) const {
    // With no '?', find gives npos and substr keeps the whole target; "/metrics?x=1" looks up
    // "/metrics".
    const std::string_view path = target.substr(0, target.find('?'));
    const std::lock_guard lock(m_mutex);
    const auto found = m_routes.find(path);
    return found == m_routes.end() ? nullptr : found->second;
}
