// Set-Cookie fields of a response, through the parser and the store: a cookie
// is only ever set for the responding host's own domain, with its forms kept
// (lower-case domain, absolute path, Secure only from https); the store keeps
// what it took, and the Cookie header it makes never carries a byte that
// would end or split a request header.
//
// Input: the first byte picks the response's URL, the rest is Set-Cookie
// fields, one a line.
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Runtime/Http/Cookie.h"
#include "Runtime/Http/CookieStore.h"
#include "tests/fuzz/FuzzCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t now = 1'700'000'000;

constexpr std::array<std::string_view, 6> responseURLs = {
    "https://www.example.com/a/b",  "http://example.com/",           "https://sub.example.co.uk/x/",
    "http://127.0.0.1:8080/p/q",   "https://Mixed.Example.ORG/Docs", "https://localhost/",
};

// A temporary folder for the process's jar, removed at exit.
class JarFolder {
public:
    JarFolder()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "vek-fuzz-cookie-XXXXXX").string();
        vek::fuzz::check(::mkdtemp(folder.data()) != nullptr, "no temporary folder for the cookie jar");
        folder_ = folder;
    }
    ~JarFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    JarFolder(const JarFolder&) = delete;
    JarFolder& operator=(const JarFolder&) = delete;

    // Emptied before each input.
    [[nodiscard]] std::filesystem::path jarFile() const { return folder_ / "jar" / "cookies.json"; }

private:
    std::filesystem::path folder_;
};

std::filesystem::path jarFile()
{
    static const JarFolder folder;
    return folder.jarFile();
}

std::string lowercase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void checkCookie(const vek::Cookie& cookie, const vek::URL& url)
{
    const std::string host = lowercase(url.host().value_or(""));
    vek::fuzz::check(!cookie.name.empty(), "a cookie without a name");
    vek::fuzz::check(cookie.domain == lowercase(cookie.domain) && !cookie.domain.starts_with('.'),
                     "a cookie domain that is not lower case without a leading dot");
    vek::fuzz::check(vek::domainMatches(host, cookie.domain), "a cookie set for a domain the host is not in");
    vek::fuzz::check(!cookie.hostOnly || cookie.domain == host, "a host-only cookie for another host");
    vek::fuzz::check(cookie.path.starts_with('/'), "a cookie path that is not absolute");
    vek::fuzz::check(!cookie.secure || url.scheme() == "https", "a Secure cookie set by a plain-http response");
    vek::fuzz::check(cookie.created == now, "a new cookie not made now");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto url = vek::URL::fromString(responseURLs[data[0] % responseURLs.size()]);
    vek::fuzz::check(url.has_value(), "a response URL of the table does not parse");
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    vek::HTTPHeaderFields headers;
    std::vector<vek::Cookie> parsed;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view field = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        headers.add("Set-Cookie", std::string(field));
        if (auto cookie = vek::parseSetCookie(field, *url, now)) {
            checkCookie(*cookie, *url);
            parsed.push_back(std::move(*cookie));
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all(jarFile().parent_path(), ignored);
    const vek::CookieStore store(jarFile());
    auto taken = store.takeCookies(vek::HTTPURLResponse(*url, 200, headers), now);
    vek::fuzz::check(taken.has_value(), "the store could not keep the cookies of a response");

    // The last cookie of each slot is the one kept, unless it came expired.
    const auto kept = store.cookies(now);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        bool replacedLater = false;
        for (std::size_t j = i + 1; j < parsed.size(); ++j) {
            replacedLater = replacedLater || parsed[j].sameSlot(parsed[i]);
        }
        if (replacedLater || parsed[i].isExpired(now)) {
            continue;
        }
        bool found = false;
        for (const auto& cookie : kept) {
            found = found || cookie == parsed[i];
        }
        vek::fuzz::check(found, "a cookie the response set is not in the store");
    }

    if (auto header = store.cookieHeader(*url, now)) {
        vek::fuzz::check(header->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                         "a Cookie header with a byte that ends or splits a header line");
    }
    return 0;
}
