#include "web_page.h"

#include "web_files.h"

#include <string_view>

namespace {

std::string_view ContentType(std::string_view name) {
    const auto ends = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (ends(".html")) {
        return "text/html; charset=utf-8";
    }
    if (ends(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (ends(".css")) {
        return "text/css; charset=utf-8";
    }
    if (ends(".svg")) {
        return "image/svg+xml";
    }
    return "application/octet-stream";
}

// Headers of every path of the page: the policy, no guessing of content types, no referrer to
// anywhere, and no use of the responses by other sites' pages.
std::string SecurityHeaders() {
    return std::string("Content-Security-Policy: ") + WebPagePolicy +
           "\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Cross-Origin-Resource-Policy: same-origin\r\n";
}

} // namespace

void AddWebPage(HttpRoutes& routes, std::string readings) {
    // The files are checked again at every load (a new monitor may bring a new page); the
    // readings are never kept at all.
    const std::string files = SecurityHeaders() + "Cache-Control: no-cache\r\n";
    for (const WebFile& file : WebFiles()) {
        std::string path = "/";
        if (file.name != "index.html") {
            path += file.name;
        }
        routes.Set(path, ContentType(file.name), files, std::string(file.contents));
    }
    routes.Set(ReadingsPath, "application/json", SecurityHeaders() + "Cache-Control: no-store\r\n",
               std::move(readings));
}
