#pragma once

// The monitor's live web page: the page at /, its script and style beside it, and the readings
// it polls at ReadingsPath. Everything the page needs comes from the monitor itself, under a
// Content-Security-Policy that lets it load nothing else and run no inline script.

#include "http_routes.h"

#include <string>

inline constexpr const char* ReadingsPath = "/api/readings";

// The policy every path of the page is served under.
inline constexpr const char* WebPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Adds the page's files and the readings' path, which answers `readings` until its body is
// replaced, to the routes.
void AddWebPage(HttpRoutes& routes, std::string readings);
