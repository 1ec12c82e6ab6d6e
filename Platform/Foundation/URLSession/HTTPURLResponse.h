#pragma once

#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLSession/CookieEngineState.h"
#include "Platform/Foundation/URLSession/HTTPHeaderFields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vek {

// The server's answer to a request: the final one when redirects were followed.
class HTTPURLResponse {
public:
    HTTPURLResponse(URL url, long statusCode, HTTPHeaderFields headers,
                    std::optional<CookieEngineState> cookieEngine = std::nullopt);

    // Where the answer came from, after redirects.
    [[nodiscard]] const URL& url() const noexcept { return url_; }
    [[nodiscard]] long statusCode() const noexcept { return statusCode_; }
    [[nodiscard]] const HTTPHeaderFields& headers() const noexcept { return headers_; }
    // From Content-Length; -1 when the server did not say.
    [[nodiscard]] std::int64_t expectedContentLength() const noexcept { return expectedContentLength_; }
    // The cookie engine's cookies around the transfer, for a request that ran it; only
    // the final response of a transfer has them.
    [[nodiscard]] const std::optional<CookieEngineState>& cookieEngine() const noexcept { return cookieEngine_; }

    // One line for logs: URL, status and headers.
    [[nodiscard]] std::string description() const;

private:
    URL url_;
    long statusCode_;
    HTTPHeaderFields headers_;
    std::int64_t expectedContentLength_ = -1;
    std::optional<CookieEngineState> cookieEngine_;
};

}  // namespace vek
