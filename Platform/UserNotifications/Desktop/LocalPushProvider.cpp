/*
 * Gives this installation a device token and delivers pushes that arrive on a local socket.
 * Registration loads or creates the token, starts the socket server if none runs, then answers on
 * the main queue. The server's thread parses each payload, so the sender learns of a bad one at
 * once, while the notification itself goes on to the main queue. The push handler is copied into
 * the server when it starts, so it has to be set before registering.
 */
#include "Platform/UserNotifications/Desktop/LocalPushProvider.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/RandomBytes.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"
#include "Platform/UserNotifications/Desktop/PushTokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <cerrno>
#include <cstring>

namespace vek {
namespace {

constexpr const char* errorDomain = "VEKRemoteNotificationErrorDomain";
constexpr std::size_t tokenSize = 32;

// Code 20 stands for a failure at any step of making the token; PushSocketServer::start reports
// under the same domain with codes 1 to 7.
Error tokenError(const std::string& what, int error)
{
    return Error(errorDomain, 20, what + ": " + std::strerror(error));
}

std::optional<Data> readToken(const std::filesystem::path& file)
{
    // With O_NOFOLLOW a symbolic link at this path fails to open and counts as having no token.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    struct stat info {};
    // One byte of extra room exposes a file that is too long: 40 bytes on disk read as 33, which
    // differs from 32 and is refused.
    Data bytes(tokenSize + 1);
    ssize_t got = -1;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()) {
        if ((info.st_mode & 077) != 0) {
            ::fchmod(fd.get(), 0600);
        }
        got = ::read(fd.get(), bytes.data(), bytes.size());
    }
    if (got != static_cast<ssize_t>(tokenSize)) {
        return std::nullopt;
    }
    bytes.resize(tokenSize);
    return bytes;
}

}  // namespace

std::expected<Data, Error> loadOrCreateDeviceToken(const std::filesystem::path& file)
{
    if (auto existing = readToken(file)) {
        return *existing;
    }
    const auto dir = file.parent_path();
    // Makes one level only, so the folder above must exist already.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(tokenError("cannot create " + dir.string(), errno));
    }
    Data token(tokenSize);
    if (auto filled = fillRandomBytes(std::as_writable_bytes(std::span(token))); !filled) {
        return std::unexpected(tokenError("no random bytes", filled.error()));
    }
    // A token in the result wins over the one just made; an empty result means the new one stands.
    auto kept = keepFirstPushToken(file, token, readToken);
    if (!kept) {
        return std::unexpected(tokenError("cannot store the device token in " + file.string(), kept.error()));
    }
    return kept->value_or(std::move(token));
}

std::filesystem::path LocalPushProvider::tokenFileIn(const std::filesystem::path& libraryDirectory)
{
    return libraryDirectory / "VekShell" / "PushDeviceToken";
}

LocalPushProvider::LocalPushProvider(std::filesystem::path tokenFile, std::filesystem::path socketPath)
    : tokenFile_(std::move(tokenFile)), socketPath_(std::move(socketPath))
{
}

LocalPushProvider::~LocalPushProvider() = default;

void LocalPushProvider::registerDevice(RegistrationHandler handler)
{
    // Success and failure both go through the queue, so a caller on the main queue gets its answer
    // after registerDevice has returned.
    auto answer = [handler = std::move(handler)](std::expected<Token, Error> outcome) {
        DispatchQueue::main().async([handler, outcome = std::move(outcome)] { handler(outcome); });
    };
    auto token = loadOrCreateDeviceToken(tokenFile_);
    if (!token) {
        answer(std::unexpected(token.error()));
        return;
    }
    // Registering again keeps the running server and just answers with the token. A failed start
    // leaves server_ null, so the next call tries again.
    if (!server_) {
        auto server = PushSocketServer::start(socketPath_, [push = pushHandler_](std::string payload)
                                                               -> std::expected<void, std::string> {
            auto notification = parsePushPayload(payload);
            if (!notification) {
                return std::unexpected(notification.error());
            }
            // The sender's "ok" means parsed and queued, not handled; without a handler a valid
            // payload is still answered "ok".
            if (push) {
                DispatchQueue::main().async([push, n = std::move(*notification)] { push(n); });
            }
            return {};
        });
        if (!server) {
            answer(std::unexpected(server.error()));
            return;
        }
        server_ = std::move(*server);
    }
    answer(Token(std::move(*token)));
}

void LocalPushProvider::unregisterDevice()
{
    // Waits for the server's thread to end. That thread only posts to the main queue and never
    // waits for it, so this cannot deadlock there.
    server_.reset();
}

}  // namespace vek
