#pragma once

#include "Platform/Foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// One cookie as a cookie jar keeps it, with the matching rules of RFC 6265.
struct Cookie {
    std::string name;
    std::string value;
    // Lower case, without a leading dot.
    std::string domain;
    // Sent to `domain` alone, not to its subdomains (no Domain attribute was given).
    bool hostOnly = true;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    // Seconds since 1970; none for a cookie that lasts as long as the process.
    std::optional<std::int64_t> expires;
    std::int64_t created = 0;

    [[nodiscard]] bool isExpired(std::int64_t now) const noexcept { return expires && *expires <= now; }
    // Whether this cookie goes with a request to `url` (http or https).
    [[nodiscard]] bool matches(const URL& url) const;
    // The same cookie as far as replacement goes: name, domain and path.
    [[nodiscard]] bool sameSlot(const Cookie& other) const noexcept
    {
        return name == other.name && domain == other.domain && path == other.path;
    }

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

// The cookie a Set-Cookie field of a response from `url` sets, or none when the field
// is malformed or may not set a cookie for that URL (a Domain attribute the host does
// not belong to or that is a public suffix, Secure from a plain-http page). A cookie
// that comes back expired deletes the stored one of the same slot.
[[nodiscard]] std::optional<Cookie> parseSetCookie(std::string_view field, const URL& url, std::int64_t now);

// RFC 6265 domain matching: the host is the domain or a subdomain of it (IP addresses
// match only themselves).
[[nodiscard]] bool domainMatches(std::string_view host, std::string_view domain);
// RFC 6265 path matching.
[[nodiscard]] bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
// The path a cookie gets when it names none: the request path up to its last "/".
[[nodiscard]] std::string defaultCookiePath(std::string_view requestPath);

}  // namespace vek
