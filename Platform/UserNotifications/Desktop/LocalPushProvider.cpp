#include "Platform/UserNotifications/Desktop/LocalPushProvider.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vek {
namespace {

constexpr const char* errorDomain = "VEKRemoteNotificationErrorDomain";
constexpr std::size_t tokenSize = 32;

Error tokenError(const std::string& what, int error)
{
    return Error(errorDomain, 20, what + ": " + std::strerror(error));
}

std::optional<Data> readToken(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    Data bytes(tokenSize + 1);
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()) {
        if ((info.st_mode & 077) != 0) {
            ::fchmod(fd, 0600);
        }
        got = ::read(fd, bytes.data(), bytes.size());
    }
    ::close(fd);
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
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(tokenError("cannot create " + dir.string(), errno));
    }
    Data token(tokenSize);
    std::size_t filled = 0;
    while (filled < tokenSize) {
        ssize_t got = ::getrandom(token.data() + filled, tokenSize - filled, 0);
        if (got < 0 && errno != EINTR) {
            return std::unexpected(tokenError("no random bytes", errno));
        }
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    std::string temporary = (dir / ".device-token.XXXXXX").string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600
    if (fd < 0) {
        return std::unexpected(tokenError("cannot write in " + dir.string(), errno));
    }
    const bool written = ::write(fd, token.data(), tokenSize) == static_cast<ssize_t>(tokenSize) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(tokenError("cannot write the device token", writeError));
    }
    // Another process may have made the token meanwhile: the first one stays.
    if (::link(temporary.c_str(), file.c_str()) != 0) {
        const int linkError = errno;
        if (linkError == EEXIST) {
            if (auto theirs = readToken(file)) {
                ::unlink(temporary.c_str());
                return *theirs;
            }
            // What is there is no token: replace it.
            if (::rename(temporary.c_str(), file.c_str()) == 0) {
                return token;
            }
        }
        ::unlink(temporary.c_str());
        return std::unexpected(tokenError("cannot store the device token in " + file.string(), linkError));
    }
    ::unlink(temporary.c_str());
    return token;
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
    auto answer = [handler = std::move(handler)](std::expected<Token, Error> outcome) {
        DispatchQueue::main().async([handler, outcome = std::move(outcome)] { handler(outcome); });
    };
    auto token = loadOrCreateDeviceToken(tokenFile_);
    if (!token) {
        answer(std::unexpected(token.error()));
        return;
    }
    if (!server_) {
        auto server = PushSocketServer::start(socketPath_, [push = pushHandler_](std::string payload)
                                                               -> std::expected<void, std::string> {
            auto notification = parsePushPayload(payload);
            if (!notification) {
                return std::unexpected(notification.error());
            }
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
    server_.reset();
}

}  // namespace vek
