#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/UniqueFd.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vek {

// Where pushes for an application are sent: a socket in a folder only the
// user can enter. "vekshell/<app id>.push" below $XDG_RUNTIME_DIR, or, when that
// is not set, below `fallbackDirectory` (the application's private temporary
// folder). Fails for an id that cannot name a file, or a path too long for a socket.
[[nodiscard]] std::expected<std::filesystem::path, std::string> pushSocketPath(
    std::string_view appId, const std::optional<std::filesystem::path>& fallbackDirectory);

// Receives pushes on a Unix socket, on a thread of its own. Only processes of
// the same user are heard (their credentials are checked on every
// connection); the socket is 0600 in a 0700 folder. Each connection carries
// one payload, up to the end of its input, and is answered "ok\n" or
// "error: <reason>\n".
//
// Connections are served side by side by one poll loop: a sender that is slow
// or sends nothing holds up nobody else, and is dropped, its payload not
// taken, once `connectionDeadline` has passed since it connected. At most
// `maximumConnections` are open at a time; one more makes room by dropping
// the oldest.
class PushSocketServer {
public:
    // Checks a payload; an error is the reason the sender is told. Runs on the server's thread.
    using Receiver = std::function<std::expected<void, std::string>(std::string payload)>;

    // Binds and starts listening. A stale socket of ours at the path is
    // replaced; a live one (another process receiving) or anything else there is an error.
    [[nodiscard]] static std::expected<std::unique_ptr<PushSocketServer>, Error> start(std::filesystem::path path,
                                                                                     Receiver receiver);
    ~PushSocketServer();

    PushSocketServer(const PushSocketServer&) = delete;
    PushSocketServer& operator=(const PushSocketServer&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    static constexpr std::chrono::seconds connectionDeadline{5};
    static constexpr std::size_t maximumConnections = 64;

private:
    struct Connection;

    PushSocketServer(std::filesystem::path path, UniqueFd listenFd, UniqueFd wakeRead, UniqueFd wakeWrite,
                     Receiver receiver);
    void serve();
    void acceptConnections(std::vector<Connection>& connections);
    // False once the connection is done with.
    bool readFrom(Connection& connection);
    bool writeTo(Connection& connection);

    std::filesystem::path path_;
    UniqueFd listenFd_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    Receiver receiver_;
    std::thread thread_;
};

// Sends one payload to the socket at `path` and returns the receiver's answer
// ("ok" or the reason it gave). Refuses a socket that is not the user's own,
// or whose listening process runs as another user. It waits for the answer
// longer than the receiver gives a connection, so that an answer missing
// means the payload was not taken.
[[nodiscard]] std::expected<void, std::string> sendPush(const std::filesystem::path& path, std::string_view payload);

}  // namespace vek
