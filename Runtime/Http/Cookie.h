#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// One cookie as the jar keeps it. libcurl's cookie engine parses Set-Cookie fields and
// picks the cookies of a request; a cookie travels between the jar and the engine as a
// line of the Netscape cookie-file format.
struct Cookie {
    std::string name;
    std::string value;
    // As the engine writes it, without the leading dot of a domain cookie.
    std::string domain;
    // Sent to `domain` alone, not to its subdomains (no Domain attribute was given).
    bool hostOnly = true;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    // Seconds since 1970; none for a cookie that lasts as long as the process.
    std::optional<std::int64_t> expires;
    // When the jar first got it; the order of age among cookies the engine would
    // otherwise send in any order.
    std::int64_t created = 0;

    [[nodiscard]] bool isExpired(std::int64_t now) const noexcept { return expires && *expires <= now; }
    // The same cookie as far as replacement goes: name, domain (with whether it covers
    // subdomains) and path.
    [[nodiscard]] bool sameSlot(const Cookie& other) const noexcept
    {
        return name == other.name && domain == other.domain && hostOnly == other.hostOnly && path == other.path;
    }
    // Whether the jar can hold it and a request header can carry it: UTF-8 text without
    // control characters.
    [[nodiscard]] bool isStorable() const;

    // The cookie as a line for the engine (CURLOPT_COOKIELIST).
    [[nodiscard]] std::string engineLine() const;
    // The cookie a line of the engine (CURLINFO_COOKIELIST) describes, created at zero,
    // with the path the engine matches it by; none for a line of another form.
    [[nodiscard]] static std::optional<Cookie> fromEngineLine(std::string_view line);

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

}  // namespace vek
