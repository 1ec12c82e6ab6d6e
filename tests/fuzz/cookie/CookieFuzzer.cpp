// Set-Cookie fields of a response, through libcurl's cookie engine and the store
// as a download uses them: a cookie is only ever kept for the responding host's own
// domain, with an absolute path, Secure only from a secure origin; the store keeps
// what the engine took, less what a refused field set, and never anything the jar
// cannot hold; the Cookie field sent back with the jar's cookies never carries a
// byte that would end or split a request header.
//
// Input: the first byte picks the response's URL, the rest is Set-Cookie
// fields, one a line. The response comes from a server of the harness on 127.0.0.1.
#include "Platform/Foundation/URLSession/CookieEngineState.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Runtime/Http/Cookie.h"
#include "Runtime/Http/CookieStore.h"
#include "tests/fuzz/FuzzCheck.h"

#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct ResponseURL {
    std::string_view url;
    std::string_view host;
    bool secureOrigin;  // libcurl counts loopback hosts as secure
};

constexpr std::array<ResponseURL, 6> responseURLs = {{
    {"http://www.example.com/a/b", "www.example.com", false},
    {"http://example.com/", "example.com", false},
    {"http://sub.example.co.uk/x/", "sub.example.co.uk", false},
    {"http://127.0.0.1:8080/p/q", "127.0.0.1", true},
    {"http://Mixed.Example.ORG/Docs", "mixed.example.org", false},
    {"http://localhost/", "localhost", true},
}};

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

std::string lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// One exchange with a server of the harness's own on 127.0.0.1: the request libcurl
// wrote and the engine's cookies at the end.
struct Exchange {
    bool completed = false;
    std::string request;
    std::vector<std::string> held;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// Takes one connection, reads its request header and answers `reply`.
void serveOnce(int listener, const std::string& reply, std::string& request)
{
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return;
    }
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t put = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(put);
    }
    ::close(connection);
}

Exchange exchange(const ResponseURL& target, const std::string& reply, const std::vector<std::string>& cookies)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    vek::fuzz::check(listener >= 0, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    vek::fuzz::check(listening, "no listening socket on 127.0.0.1");

    Exchange result;
    std::thread server(serveOnce, listener, std::cref(reply), std::ref(result.request));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    vek::fuzz::check(handle != nullptr, "no curl handle");
    CURL* curl = handle.get();
    // Every host of the table goes to the harness's server; the URL stays as it is.
    const std::string connectTo = "::127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectTos(
        curl_slist_append(nullptr, connectTo.c_str()), &curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_URL, std::string(target.url).c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTos.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // As the download's transfer starts its engine.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    for (const auto& line : cookies) {
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    }

    result.completed = curl_easy_perform(curl) == CURLE_OK;
    curl_slist* list = nullptr;
    curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list);
    for (const curl_slist* item = list; item != nullptr; item = item->next) {
        result.held.emplace_back(item->data);
    }
    curl_slist_free_all(list);
    handle.reset();
    // Wakes a server still waiting for a transfer that never connected.
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    return result;
}

void checkCookie(const vek::Cookie& cookie, const ResponseURL& target, std::int64_t now)
{
    const std::string domain = lowercase(cookie.domain);
    vek::fuzz::check(!cookie.name.empty(), "a cookie without a name");
    vek::fuzz::check(!cookie.domain.starts_with('.'), "a cookie domain with a leading dot");
    vek::fuzz::check(domain == target.host || (!cookie.hostOnly && target.host.ends_with("." + domain)),
                     "a cookie kept for a domain the host is not in");
    vek::fuzz::check(cookie.path.starts_with('/'), "a cookie path that is not absolute");
    vek::fuzz::check(!cookie.secure || target.secureOrigin, "a Secure cookie set from an origin that is not secure");
    vek::fuzz::check(cookie.created == now, "a new cookie not made now");
    vek::fuzz::check(cookie.isStorable(), "a cookie the jar cannot hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    vek::fuzz::check(initialized, "curl does not start");
    const ResponseURL& target = responseURLs[data[0] % responseURLs.size()];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string reply = "HTTP/1.1 200 OK\r\n";
    std::vector<std::string> refusedNames;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view field = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        reply.append("Set-Cookie: ").append(field).append("\r\n");
        if (auto refused = vek::refusedSetCookieName(field)) {
            refusedNames.push_back(std::move(*refused));
        }
    }
    reply.append("Content-Length: 0\r\n\r\n");

    const Exchange received = exchange(target, reply, {});
    if (!received.completed) {
        return 0;  // a reply libcurl refuses (a NUL in a field): the download fails
    }

    std::error_code ignored;
    std::filesystem::remove_all(jarFile().parent_path(), ignored);
    const vek::CookieStore store(jarFile());
    // The engine's clock set the expiry of Max-Age cookies.
    const std::int64_t now = std::time(nullptr);
    auto taken = store.takeCookies(vek::CookieEngineState{{}, received.held, refusedNames}, now);
    vek::fuzz::check(taken.has_value(), "the store could not keep the cookies of a response");

    // The store keeps what the engine holds, less what a refused field set and what
    // the jar cannot hold; each exactly as the engine has it.
    const auto kept = store.cookies(now);
    for (const auto& cookie : kept) {
        checkCookie(cookie, target, now);
        const bool held = std::any_of(received.held.begin(), received.held.end(), [&](const std::string& line) {
            auto engine = vek::Cookie::fromEngineLine(line);
            return engine && engine->engineLine() == cookie.engineLine();
        });
        vek::fuzz::check(held, "the store kept a cookie the engine does not hold");
        vek::fuzz::check(std::find(refusedNames.begin(), refusedNames.end(), cookie.name) == refusedNames.end(),
                         "the store kept the cookie of a refused field");
    }
    for (const auto& line : received.held) {
        auto cookie = vek::Cookie::fromEngineLine(line);
        vek::fuzz::check(cookie.has_value(), "a line of the engine that does not read as a cookie");
        const bool dropped = !cookie->isStorable() || cookie->isExpired(now)
            || std::find(refusedNames.begin(), refusedNames.end(), cookie->name) != refusedNames.end();
        // Paths the jar reads alike (one that is not absolute counts as "/") make one
        // slot there, as for a browser: the jar keeps one of the engine's cookies of
        // that slot, and the loop above checked that the engine holds it.
        const bool found = std::any_of(kept.begin(), kept.end(),
                                       [&](const vek::Cookie& c) { return c.sameSlot(*cookie); });
        vek::fuzz::check(dropped || found, "a cookie the engine took is not in the store");
    }

    // The jar's cookies go back out in one well-formed request header.
    const Exchange next = exchange(target, "HTTP/1.1 204 No Content\r\n\r\n", store.transferCookies(now));
    const std::string_view header = std::string_view(next.request).substr(0, next.request.find("\r\n\r\n"));
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        vek::fuzz::check(c != '\0', "a request header with a NUL");
        vek::fuzz::check(c != '\r' || (i + 1 < header.size() && header[i + 1] == '\n'), "a bare CR in a request");
        vek::fuzz::check(c != '\n' || (i > 0 && header[i - 1] == '\r'), "a bare LF in a request");
    }
    const bool sentEverywhere
        = std::any_of(kept.begin(), kept.end(), [](const vek::Cookie& cookie) { return cookie.path == "/"; });
    vek::fuzz::check(!sentEverywhere || header.find("\r\nCookie: ") != std::string_view::npos,
                     "the jar's cookies did not go back out");
    return 0;
}
