#pragma once

#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLSession/HTTPHeaderFields.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vek {

// What a download task asks the server for.
struct URLRequest {
    explicit URLRequest(URL requestURL) : url(std::move(requestURL)) {}

    URL url;
    std::string httpMethod = "GET";
    HTTPHeaderFields headers;
    // Sent as it is; no content type is added for it.
    std::optional<std::string> httpBody;
    // Seconds the transfer may go without moving a byte (connecting included) before it
    // fails as timed out. Zero, negative or not finite: no such limit.
    double timeoutInterval = 60.0;
    // With a value, the transfer runs libcurl's cookie engine, started with these
    // cookies (lines of the Netscape cookie-file format, see CookieEngineState): it sends
    // those that match each request, redirects included, and takes those of every
    // response; the final response reports what it held. The engine adds its own Cookie
    // field beside any the headers bring.
    std::optional<std::vector<std::string>> cookies;
};

}  // namespace vek
