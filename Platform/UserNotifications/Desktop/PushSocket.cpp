#include "Platform/UserNotifications/Desktop/PushSocket.h"

#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vek {
namespace {

constexpr const char* errorDomain = "VEKRemoteNotificationErrorDomain";
constexpr int receiveTimeoutSeconds = 5;

std::string systemMessage(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Creates `dir` (0700) when missing; accepts it only as a real directory of
// this user that nobody else can enter.
std::expected<void, std::string> privateDirectory(const std::filesystem::path& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(systemMessage("cannot create " + dir.string(), errno));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return std::unexpected(systemMessage("cannot inspect " + dir.string(), errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return std::unexpected(dir.string() + " is not a private folder of this user");
    }
    return {};
}

std::expected<sockaddr_un, std::string> socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected("the socket path " + text + " is too long");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads until the end of input; none when it fails, times out or exceeds `limit`.
std::expected<std::string, std::string> readAll(int fd, std::size_t limit)
{
    std::string data;
    char buffer[8192];
    while (true) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno == EAGAIN || errno == EWOULDBLOCK ? std::string("timed out")
                                                                           : systemMessage("read failed", errno));
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        if (data.size() > limit) {
            return std::unexpected("the payload is larger than " + std::to_string(limit) + " bytes");
        }
    }
}

void setReceiveTimeout(int fd)
{
    timeval timeout{receiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Whether some process listens at `address`.
bool someoneListens(const sockaddr_un& address)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

std::expected<std::filesystem::path, std::string> pushSocketPath(
    std::string_view appId, const std::optional<std::filesystem::path>& fallbackDirectory)
{
    // The id becomes a file name; keep it to the alphabet configurations allow.
    if (!isValidApplicationId(appId)) {
        std::string message = "\"";
        message += appId;
        message += "\" is no application id: use letters, digits, '.', '-' and '_', with no leading dot and no \"..\"";
        return std::unexpected(std::move(message));
    }
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        base = runtime;
    } else if (fallbackDirectory) {
        base = *fallbackDirectory;
    } else {
        return std::unexpected("neither $XDG_RUNTIME_DIR nor a private temporary folder is available");
    }
    auto path = base / "vekshell" / (std::string(appId) + ".push");
    if (auto address = socketAddress(path); !address) {
        return std::unexpected(address.error());
    }
    return path;
}

std::expected<std::unique_ptr<PushSocketServer>, Error> PushSocketServer::start(std::filesystem::path path,
                                                                               Receiver receiver)
{
    auto fail = [](long code, std::string message) { return std::unexpected(Error(errorDomain, code, std::move(message))); };
    auto address = socketAddress(path);
    if (!address) {
        return fail(1, address.error());
    }
    if (auto dir = privateDirectory(path.parent_path()); !dir) {
        return fail(2, dir.error());
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::getuid()) {
            return fail(3, path.string() + " exists and is not a push socket of this user");
        }
        if (someoneListens(*address)) {
            return fail(4, "another process is already receiving pushes at " + path.string());
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(5, systemMessage("cannot create a socket", errno));
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(6, systemMessage("cannot listen at " + path.string(), error));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(7, systemMessage("cannot create a pipe", error));
    }
    return std::unique_ptr<PushSocketServer>(new PushSocketServer(std::move(path), fd, wake[0], wake[1], std::move(receiver)));
}

PushSocketServer::PushSocketServer(std::filesystem::path path, int listenFd, int wakeRead, int wakeWrite,
                                   Receiver receiver)
    : path_(std::move(path)), listenFd_(listenFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite),
      receiver_(std::move(receiver))
{
    thread_ = std::thread([this] { serve(); });
}

PushSocketServer::~PushSocketServer()
{
    const char stop = 1;
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    // Only our own socket: another process may have taken the path over since.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) {
        ::unlink(path_.c_str());
    }
}

void PushSocketServer::serve()
{
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        serveConnection(fd);
        ::close(fd);
    }
}

void PushSocketServer::serveConnection(int fd)
{
    // The folder and mode keep others out already; the credentials check also
    // holds when the socket is reached some other way (a passed descriptor).
    auto uid = peerUid(fd);
    if (!uid || *uid != ::getuid()) {
        writeAll(fd, "error: pushes are accepted only from the same user\n");
        return;
    }
    setReceiveTimeout(fd);
    auto payload = readAll(fd, maximumPushPayloadSize);
    if (!payload) {
        writeAll(fd, "error: " + payload.error() + "\n");
        return;
    }
    auto accepted = receiver_(std::move(*payload));
    writeAll(fd, accepted ? std::string("ok\n") : "error: " + accepted.error() + "\n");
}

std::expected<void, std::string> sendPush(const std::filesystem::path& path, std::string_view payload)
{
    auto address = socketAddress(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::unexpected("nothing receives pushes at " + path.string() +
                               " (is the application running and registered?)");
    }
    // A socket someone else put there would read what we send: never talk to it.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
        return std::unexpected(path.string() + " is not a push socket of this user");
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(systemMessage("cannot create a socket", errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(systemMessage("cannot reach " + path.string(), errno));
    }
    auto uid = peerUid(fd);
    if (!uid || *uid != ::getuid()) {
        return std::unexpected("the process at " + path.string() + " runs as another user");
    }
    setReceiveTimeout(fd);
    writeAll(fd, payload);
    ::shutdown(fd, SHUT_WR);
    auto answer = readAll(fd, 4096);
    if (!answer) {
        return std::unexpected("no answer from the application: " + answer.error());
    }
    if (*answer == "ok\n") {
        return {};
    }
    std::string reason = *answer;
    if (reason.rfind("error: ", 0) == 0) {
        reason.erase(0, 7);
    }
    while (!reason.empty() && reason.back() == '\n') {
        reason.pop_back();
    }
    return std::unexpected(reason.empty() ? std::string("the application closed the connection") : reason);
}

}  // namespace vek
