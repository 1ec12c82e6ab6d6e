#include "Runtime/Http/CookieStore.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/WriteFileAtomically.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

namespace vek {
namespace {

std::int64_t currentTime()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Identifies this process's session cookies in the shared file; fixed on first use.
const std::string& processKey()
{
    static const std::string key = [] {
        std::random_device device;
        std::ostringstream text;
        text << std::hex << device() << device();
        return text.str();
    }();
    return key;
}

class LockFile {
public:
    explicit LockFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~LockFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    [[nodiscard]] bool locked() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

nlohmann::json toJSON(const Cookie& cookie)
{
    nlohmann::json json = {{"name", cookie.name},       {"value", cookie.value},   {"domain", cookie.domain},
                           {"hostOnly", cookie.hostOnly}, {"path", cookie.path},   {"secure", cookie.secure},
                           {"httpOnly", cookie.httpOnly}, {"created", cookie.created}};
    if (cookie.expires) {
        json["expires"] = *cookie.expires;
    } else {
        json["session"] = processKey();
        json["pid"] = static_cast<std::int64_t>(::getpid());
    }
    return json;
}

std::optional<Cookie> cookieFromJSON(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    Cookie cookie;
    cookie.name = json.value("name", "");
    cookie.value = json.value("value", "");
    cookie.domain = json.value("domain", "");
    cookie.hostOnly = json.value("hostOnly", true);
    cookie.path = json.value("path", "/");
    cookie.secure = json.value("secure", false);
    cookie.httpOnly = json.value("httpOnly", false);
    cookie.created = json.value("created", std::int64_t{0});
    if (json.contains("expires") && json["expires"].is_number_integer()) {
        cookie.expires = json["expires"].get<std::int64_t>();
    } else if (json.value("session", "") != processKey()) {
        return std::nullopt;  // a session cookie of a process that has ended
    }
    if (cookie.name.empty() || cookie.domain.empty()) {
        return std::nullopt;
    }
    return cookie;
}

bool isLiveSessionOfOtherProcess(const nlohmann::json& entry)
{
    if (!entry.is_object() || !entry.contains("session") || !entry.contains("pid")
        || !entry["pid"].is_number_integer()) {
        return false;
    }
    const auto pid = entry["pid"].get<std::int64_t>();
    return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Everything the file holds, other processes' session cookies included (they are
// written back untouched); an unreadable or damaged file reads as empty.
nlohmann::json readJar(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) {
        return nlohmann::json::array();
    }
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("cookies") || !json["cookies"].is_array()) {
        return nlohmann::json::array();
    }
    return json["cookies"];
}

std::expected<void, Error> writeJar(const std::filesystem::path& file, const nlohmann::json& cookies)
{
    // Text that is not UTF-8 is refused before it gets here; should any come, it is
    // replaced rather than thrown over.
    const std::string text = nlohmann::json{{"version", 1}, {"cookies", cookies}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The jar is private: a new one is 0600, and a replacement keeps the mode of the
    // file it replaces.
    NewFileOptions privateJar;
    privateJar.newFileMode = 0600;
    if (auto written = writeFileAtomically(AT_FDCWD, file.string(), {bytes, text.size()}, FinalLinkPolicy::replace,
                                           privateJar);
        !written) {
        return std::unexpected(posixError(written.error(), "write", file.string()));
    }
    return {};
}

std::expected<void, Error> ensureFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(posixError(ec.value(), "create", folder.string()));
    }
    ::chmod(folder.c_str(), 0700);
    return {};
}

}  // namespace

CookieStore CookieStore::forConfiguration(const std::optional<InstanceConfiguration>& config)
{
    std::vector<URL> libraries;
    if (config) {
        FileManager manager(SandboxLayout{config->appId, config->dataRoot ? std::optional(config->dataRoot->string())
                                                                          : std::nullopt});
        libraries = manager.urls(SearchPathDirectory::library, SearchPathDomainMask::user);
    } else {
        libraries = FileManager::defaultManager()->urls(SearchPathDirectory::library, SearchPathDomainMask::user);
    }
    // Without a library directory the store lives nowhere that can be written, and every
    // change to it fails.
    std::filesystem::path library = libraries.empty() ? std::filesystem::path("/nonexistent")
                                                      : std::filesystem::path(libraries.front().path());
    return CookieStore(library / "Cookies" / "cookies.json");
}

std::vector<std::string> CookieStore::transferCookies() const
{
    return transferCookies(currentTime());
}

std::vector<std::string> CookieStore::transferCookies(std::int64_t now) const
{
    auto live = cookies(now);
    // The engine sends the later of two cookies it got first; a cookie's age is its
    // place in the jar where the creation times are equal.
    std::reverse(live.begin(), live.end());
    std::stable_sort(live.begin(), live.end(), [](const Cookie& a, const Cookie& b) { return a.created > b.created; });
    std::vector<std::string> lines;
    lines.reserve(live.size());
    for (const auto& cookie : live) {
        lines.push_back(cookie.engineLine());
    }
    return lines;
}

std::expected<void, Error> CookieStore::takeCookies(const HTTPURLResponse& response) const
{
    if (!response.cookieEngine()) {
        return {};
    }
    return takeCookies(*response.cookieEngine(), currentTime());
}

std::expected<void, Error> CookieStore::takeCookies(const CookieEngineState& engine, std::int64_t now) const
{
    auto parse = [](const std::vector<std::string>& lines) {
        std::vector<Cookie> parsed;
        for (const auto& line : lines) {
            if (auto cookie = Cookie::fromEngineLine(line)) {
                parsed.push_back(std::move(*cookie));
            }
        }
        return parsed;
    };
    const std::vector<Cookie> loaded = parse(engine.loaded);
    const std::vector<Cookie> held = parse(engine.held);
    auto refused = [&](const Cookie& cookie) {
        return std::find(engine.refusedNames.begin(), engine.refusedNames.end(), cookie.name)
            != engine.refusedNames.end();
    };
    // What the transfer changed: a cookie held that it did not start with is new or
    // replaces its slot's; a cookie it started with whose slot is gone, or expired, was
    // deleted. A refused field's cookie leaves its slot as the jar has it.
    std::vector<Cookie> set;
    for (const auto& cookie : held) {
        if (!refused(cookie) && cookie.isStorable() && !cookie.isExpired(now)
            && std::find(loaded.begin(), loaded.end(), cookie) == loaded.end()) {
            set.push_back(cookie);
        }
    }
    std::vector<Cookie> deleted;
    for (const auto& cookie : loaded) {
        // The engine may still list a cookie that a response expired.
        const bool kept = std::any_of(held.begin(), held.end(),
                                      [&](const Cookie& c) { return c.sameSlot(cookie) && !c.isExpired(now); });
        if (!kept && !refused(cookie)) {
            deleted.push_back(cookie);
        }
    }
    if (set.empty() && deleted.empty()) {
        return {};
    }

    if (auto made = ensureFolder(file_.parent_path()); !made) {
        return made;
    }
    LockFile lock(file_.string() + ".lock");
    if (!lock.locked()) {
        return std::unexpected(posixError(errno, "lock", file_.string() + ".lock"));
    }
    nlohmann::json kept = nlohmann::json::array();
    std::vector<Cookie> mine;
    for (const auto& entry : readJar(file_)) {
        auto cookie = cookieFromJSON(entry);
        if (!cookie) {
            // Another running process's session cookie stays as it is; anything else goes.
            if (isLiveSessionOfOtherProcess(entry)) {
                kept.push_back(entry);
            }
            continue;
        }
        if (!cookie->isExpired(now)) {
            mine.push_back(std::move(*cookie));
        }
    }
    for (const auto& cookie : deleted) {
        std::erase_if(mine, [&](const Cookie& c) { return c.sameSlot(cookie); });
    }
    for (auto& cookie : set) {
        auto old = std::find_if(mine.begin(), mine.end(), [&](const Cookie& c) { return c.sameSlot(cookie); });
        if (old == mine.end()) {
            cookie.created = now;
            mine.push_back(std::move(cookie));
        } else {
            cookie.created = old->created;  // a replaced cookie keeps its place in the order
            *old = std::move(cookie);
        }
    }
    for (const auto& cookie : mine) {
        kept.push_back(toJSON(cookie));
    }
    return writeJar(file_, kept);
}

std::vector<Cookie> CookieStore::cookies(std::int64_t now) const
{
    std::vector<Cookie> live;
    for (const auto& entry : readJar(file_)) {
        if (auto cookie = cookieFromJSON(entry); cookie && !cookie->isExpired(now) && cookie->isStorable()) {
            live.push_back(std::move(*cookie));
        }
    }
    return live;
}

}  // namespace vek
