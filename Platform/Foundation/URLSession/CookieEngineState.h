#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// What libcurl's cookie engine held around one transfer, each cookie a line of the
// Netscape cookie-file format (domain, subdomains TRUE/FALSE, path, secure TRUE/FALSE,
// expiry in seconds since 1970 or 0 for a session cookie, name, value; tab-separated,
// the domain prefixed with "#HttpOnly_" for an HttpOnly cookie).
struct CookieEngineState {
    // The cookies the transfer started with.
    std::vector<std::string> loaded;
    // The cookies the engine holds at its end: what the responses set, changed and
    // deleted, redirects included.
    std::vector<std::string> held;
    // Names of cookies that Set-Cookie fields with a control character (other than tab)
    // or bytes that are not UTF-8 tried to set: the engine may have taken a part of such
    // a field, which must not be kept.
    std::vector<std::string> refusedNames;
};

// The name of the cookie a Set-Cookie field sets when the field may not set anything: it
// has a control character other than tab, or bytes that are not UTF-8. None for a field
// that may set a cookie.
[[nodiscard]] std::optional<std::string> refusedSetCookieName(std::string_view field);

}  // namespace vek
