/*
 * Holds one server answer and works out the expected body length from its headers once, at
 * construction, so that later reads need no parsing.
 */
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"

#include <charconv>

namespace vek {

HTTPURLResponse::HTTPURLResponse(URL url, long statusCode, HTTPHeaderFields headers,
                                 std::optional<CookieEngineState> cookieEngine)
    : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)), cookieEngine_(std::move(cookieEngine))
{
    // Only a single field that parses whole as a non-negative number counts: "1024" gives 1024,
    // while "12abc", a number too large for 64 bits or two Content-Length fields leave -1.
    auto lengths = headers_.values("Content-Length");
    if (lengths.size() == 1) {
        const std::string& text = lengths.front();
        std::int64_t length = -1;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (ec == std::errc() && end == text.data() + text.size() && length >= 0) {
            expectedContentLength_ = length;
        }
    }
}

std::string HTTPURLResponse::description() const
{
    std::string text = "<HTTPURLResponse " + url_.absoluteString() + " status " + std::to_string(statusCode_)
        + " headers {";
    bool first = true;
    for (const auto& [name, value] : headers_.fields()) {
        // The first field follows a space and later ones a comma: "{ A: 1, B: 2 }>", or "{}>"
        // without fields.
        text.append(first ? " " : ", ").append(name).append(": ").append(value);
        first = false;
    }
    text.append(first ? "}>" : " }>");
    return text;
}

}  // namespace vek
