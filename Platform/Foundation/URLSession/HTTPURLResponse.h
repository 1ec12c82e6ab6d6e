#pragma once

#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLSession/HTTPHeaderFields.h"

#include <cstdint>
#include <string>

namespace vek {

// The server's answer to a request: the final one when redirects were followed.
class HTTPURLResponse {
public:
    HTTPURLResponse(URL url, long statusCode, HTTPHeaderFields headers);

    // Where the answer came from, after redirects.
    [[nodiscard]] const URL& url() const noexcept { return url_; }
    [[nodiscard]] long statusCode() const noexcept { return statusCode_; }
    [[nodiscard]] const HTTPHeaderFields& headers() const noexcept { return headers_; }
    // From Content-Length; -1 when the server did not say.
    [[nodiscard]] std::int64_t expectedContentLength() const noexcept { return expectedContentLength_; }

    // One line for logs: URL, status and headers.
    [[nodiscard]] std::string description() const;

private:
    URL url_;
    long statusCode_;
    HTTPHeaderFields headers_;
    std::int64_t expectedContentLength_ = -1;
};

}  // namespace vek
