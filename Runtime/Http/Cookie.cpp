#include "Runtime/Http/Cookie.h"

#include "Platform/Foundation/StringEncoding.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace vek {
namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool isIPAddress(std::string_view host)
{
    std::string text(host);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The public suffix list, loaded once and never changed.
const psl_ctx_t* publicSuffixes()
{
    static const psl_ctx_t* context = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return context;
}

bool isPublicSuffix(const std::string& domain)
{
    if (const psl_ctx_t* context = publicSuffixes()) {
        return psl_is_public_suffix2(context, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
    }
    // Without a list, a name of one label stands for a top-level domain.
    return domain.find('.') == std::string::npos;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    std::int64_t value = 0;
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<std::int64_t>::max();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return a + b;
}

// A control character other than a tab ends or splits a header line when the cookie
// is sent back, and the jar is JSON text, which holds only UTF-8: such a field sets
// nothing (RFC 6265bis, 5.6).
bool isStorableField(std::string_view field)
{
    const bool hasControl = std::any_of(field.begin(), field.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
    return !hasControl && isValidUTF8(field);
}

}  // namespace

bool domainMatches(std::string_view host, std::string_view domain)
{
    const std::string h = lowercase(host);
    const std::string d = lowercase(domain);
    if (h == d) {
        return true;
    }
    return !isIPAddress(h) && h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (requestPath == cookiePath) {
        return true;
    }
    if (!requestPath.starts_with(cookiePath)) {
        return false;
    }
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

std::string defaultCookiePath(std::string_view requestPath)
{
    if (requestPath.empty() || requestPath.front() != '/') {
        return "/";
    }
    auto slash = requestPath.rfind('/');
    return slash == 0 ? "/" : std::string(requestPath.substr(0, slash));
}

bool Cookie::matches(const URL& url) const
{
    auto host = url.host();
    if (!host) {
        return false;
    }
    const bool hostFits = hostOnly ? lowercase(*host) == domain : domainMatches(*host, domain);
    if (!hostFits) {
        return false;
    }
    if (secure && url.scheme() != "https") {
        return false;
    }
    const std::string& encodedPath = url.percentEncodedPath();
    return pathMatches(encodedPath.empty() ? "/" : encodedPath, path);
}

std::optional<Cookie> parseSetCookie(std::string_view field, const URL& url, std::int64_t now)
{
    auto host = url.host();
    if (!host || host->empty()) {
        return std::nullopt;
    }
    const std::string requestHost = lowercase(*host);
    if (!isStorableField(field)) {
        return std::nullopt;
    }

    std::vector<std::string_view> parts;
    std::string_view rest = field;
    for (;;) {
        auto semicolon = rest.find(';');
        parts.push_back(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    const std::string_view pair = parts.front();
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    if (cookie.name.empty()) {
        return std::nullopt;
    }
    cookie.created = now;

    std::optional<std::int64_t> maxAge;
    std::optional<std::int64_t> expires;
    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view attribute = parts[i];
        const auto eq = attribute.find('=');
        const std::string key = lowercase(trim(attribute.substr(0, eq)));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
        if (key == "expires") {
            const time_t parsed = curl_getdate(std::string(value).c_str(), nullptr);
            if (parsed != -1) {
                expires = static_cast<std::int64_t>(parsed);
            }
        } else if (key == "max-age") {
            if (auto seconds = parseInteger(value)) {
                maxAge = *seconds <= 0 ? std::numeric_limits<std::int64_t>::min() : saturatingAdd(now, *seconds);
            }
        } else if (key == "domain") {
            std::string_view name = value;
            if (name.starts_with('.')) {
                name.remove_prefix(1);
            }
            if (!name.empty()) {
                domainAttribute = lowercase(name);
            }
        } else if (key == "path") {
            pathAttribute = std::string(value);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // Max-Age wins over Expires; the latest of each counts.
    cookie.expires = maxAge ? maxAge : expires;

    // A public suffix as Domain counts only as the host's own name (RFC 6265, 5.3).
    if (domainAttribute && isPublicSuffix(*domainAttribute)) {
        if (*domainAttribute != requestHost) {
            return std::nullopt;
        }
        domainAttribute.reset();
    }
    if (domainAttribute) {
        if (!domainMatches(requestHost, *domainAttribute)) {
            return std::nullopt;
        }
        cookie.hostOnly = false;
        cookie.domain = *domainAttribute;
    } else {
        cookie.hostOnly = true;
        cookie.domain = requestHost;
    }
    if (pathAttribute && pathAttribute->starts_with('/')) {
        cookie.path = *pathAttribute;
    } else {
        cookie.path = defaultCookiePath(url.percentEncodedPath());
    }
    if (cookie.secure && url.scheme() != "https") {
        return std::nullopt;
    }
    return cookie;
}

}  // namespace vek
