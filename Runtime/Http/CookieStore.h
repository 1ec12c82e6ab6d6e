#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Runtime/Http/Cookie.h"
#include "Runtime/InstanceConfiguration.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// One application's cookies, kept in a file of its library directory (mode 0600, in a
// folder of mode 0700) and read afresh on every use, so that every part of the shell,
// and every shell process of the application, sees the same jar. Changes are made under
// an advisory lock and written with one atomic rename, so concurrent responses do not
// lose each other's cookies.
//
// libcurl's cookie engine does the rest, per transfer: a request starts it with
// transferCookies() and takeCookies() keeps what it held at the end.
//
// Cookies without an expiry last as long as the process that received them: they are
// stored with a key of that process and dropped by any other.
class CookieStore {
public:
    explicit CookieStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The store of the application a configuration describes (its library directory,
    // under the data root when one is set); without one, that of the process's default
    // file manager.
    [[nodiscard]] static CookieStore forConfiguration(const std::optional<InstanceConfiguration>& config);

    // The cookies a transfer's engine starts with (URLRequest::cookies): every live
    // cookie of this process's view, newest first, so that of two cookies the engine
    // would otherwise send in any order the older goes first.
    [[nodiscard]] std::vector<std::string> transferCookies() const;
    [[nodiscard]] std::vector<std::string> transferCookies(std::int64_t now) const;

    // Keeps what the engine of the response's transfer set, changed and deleted, merged
    // into the jar as it is now (other processes may have changed it meanwhile). A
    // response without an engine's cookies changes nothing.
    [[nodiscard]] std::expected<void, Error> takeCookies(const HTTPURLResponse& response) const;
    [[nodiscard]] std::expected<void, Error> takeCookies(const CookieEngineState& engine, std::int64_t now) const;

    // Every live cookie of this process's view of the jar.
    [[nodiscard]] std::vector<Cookie> cookies(std::int64_t now) const;

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace vek
