#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URLSession/URLRequest.h"
#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <optional>
#include <string>

namespace vek {

// A request being prepared, made by HttpRequestBuilder::build().
class HttpRequest {
public:
    explicit HttpRequest(URLRequest request) : request_(std::move(request)) {}

    // Sets each header; a string value is used as it is, a number or Boolean as its
    // text, other values are skipped. Fails, setting none, for a name that is not an HTTP
    // token or a value holding CR, LF or NUL (which would add fields of its own).
    [[nodiscard]] std::expected<void, Error> setRequestHeaders(const JSObject& headers);
    // Seconds without progress before the transfer fails.
    void setTimeout(double seconds);
    // The body: a string as its UTF-8 bytes, unchanged; any other value as its JSON text
    // (a date as {"$date": milliseconds}). A content type, when given, is sent unless a
    // Content-Type header was set. Fails for a value JSON cannot hold.
    [[nodiscard]] std::expected<void, Error> setRequestBody(const JSValue& body,
                                                            const std::optional<std::string>& contentType);

    [[nodiscard]] const URLRequest& urlRequest() const noexcept { return request_; }
    [[nodiscard]] URLRequest& urlRequest() noexcept { return request_; }

private:
    URLRequest request_;
};

// A token of RFC 9110 (what method and header names are made of).
[[nodiscard]] bool isHttpToken(std::string_view text) noexcept;

}  // namespace vek
