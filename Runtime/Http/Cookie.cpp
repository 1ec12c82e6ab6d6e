/*
 * Turns a Cookie into the tab-separated line the cookie engine reads, and back. Both directions
 * share the field order domain, subdomain flag, path, secure flag, expiry, name, value, and the
 * prefix that marks an HTTP-only cookie. Writing checks nothing, so isStorable() has to be asked
 * first; reading returns none for a line it cannot split or parse.
 */
#include "Runtime/Http/Cookie.h"

#include "Platform/Foundation/StringEncoding.h"

#include <array>
#include <charconv>

namespace vek {
namespace {

constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";

std::optional<bool> parseFlag(std::string_view text)
{
    if (text == "TRUE") {
        return true;
    }
    if (text == "FALSE") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

bool Cookie::isStorable() const
{
    // A tab would also split the engine's line.
    constexpr auto noTab = TabInText::refused;
    return isPlainText(name, noTab) && isPlainText(value, noTab) && isPlainText(domain, noTab)
        && isPlainText(path, noTab);
}

std::string Cookie::engineLine() const
{
    std::string line;
    if (httpOnly) {
        line.append(httpOnlyPrefix);
    }
    // The dot and the TRUE flag after the domain both say that subdomains are covered;
    // fromEngineLine() goes by the flag alone.
    if (!hostOnly) {
        line.push_back('.');
    }
    line.append(domain)
        .append(hostOnly ? "\tFALSE\t" : "\tTRUE\t")
        .append(path)
        .append(secure ? "\tTRUE\t" : "\tFALSE\t")
        .append(std::to_string(expires.value_or(0)))
        .append("\t")
        .append(name)
        .append("\t")
        .append(value);
    return line;
}

std::optional<Cookie> Cookie::fromEngineLine(std::string_view line)
{
    Cookie cookie;
    if (line.starts_with(httpOnlyPrefix)) {
        cookie.httpOnly = true;
        line.remove_prefix(httpOnlyPrefix.size());
    }
    // Seven fields; the value, last, is the rest of the line.
    std::array<std::string_view, 7> fields;
    // Takes the six fields that end in a tab; fewer tabs fail the line, and further ones stay in
    // the value, which may be empty.
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields.back() = line;

    const auto subdomains = parseFlag(fields[1]);
    const auto secure = parseFlag(fields[3]);
    std::int64_t expires = 0;
    const auto [end, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
    // The end check refuses a number followed by other text, such as 12x, which from_chars alone
    // would read as 12.
    if (!subdomains || !secure || ec != std::errc() || end != fields[4].data() + fields[4].size()) {
        return std::nullopt;
    }
    std::string_view domain = fields[0];
    if (domain.starts_with('.')) {
        domain.remove_prefix(1);
    }
    if (domain.empty() || fields[5].empty()) {
        return std::nullopt;
    }
    cookie.domain = std::string(domain);
    cookie.hostOnly = !*subdomains;
    // The engine keeps a Path attribute that is not absolute as it came, and matches
    // and replaces the cookie as one of "/".
    cookie.path = fields[2].starts_with('/') ? std::string(fields[2]) : std::string("/");
    cookie.secure = *secure;
    // Zero is what engineLine() writes for no expiry, so it is read back as none.
    if (expires != 0) {
        cookie.expires = expires;
    }
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

}  // namespace vek
