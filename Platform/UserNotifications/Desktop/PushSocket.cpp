/*
 * Carries one push payload per connection over a Unix socket, from a sending process to the
 * running application and its answer back. The server's thread polls a wake pipe, the listening
 * socket and the open connections; a connection is read until its input ends, handed to the
 * receiver, then written to until the answer is out. sendPush is the other end: it sends, closes
 * its writing side and waits for the answer. Both ends check that the peer runs as the same user,
 * and connection state is touched by the server's thread alone.
 */
#include "Platform/UserNotifications/Desktop/PushSocket.h"

#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vek {
namespace {

constexpr const char* errorDomain = "VEKRemoteNotificationErrorDomain";
// How long a sender waits for each step: well beyond the receiver's deadline
// for a connection, so that a receiver that takes the payload always gets its
// answer through.
constexpr long senderTimeoutSeconds = 20;
// With a deadline of 5 seconds this asks for more than 10, and 20 passes. Raising the deadline to
// 10 stops the build until the sender's wait is raised too.
static_assert(senderTimeoutSeconds > 2 * PushSocketServer::connectionDeadline.count());

std::string systemMessage(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Creates `dir` (0700) when missing; accepts it only as a real directory of
// this user that nobody else can enter.
std::expected<void, std::string> privateDirectory(const std::filesystem::path& dir)
{
    // A folder that exists already is no error here; the checks below decide whether it will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(systemMessage("cannot create " + dir.string(), errno));
    }
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link to a proper folder fails the directory
    // test below.
    if (::lstat(dir.c_str(), &info) != 0) {
        return std::unexpected(systemMessage("cannot inspect " + dir.string(), errno));
    }
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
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
    // An equal length is refused too, because the terminating zero needs a place: where sun_path
    // has 108 bytes, 107 characters are the most.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected("the socket path " + text + " is too long");
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Asks the kernel who is at the other end, so the peer cannot claim another identity. Callers
// treat a missing answer like a foreign user.
std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

// send may take only part of the text, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
// process. EAGAIN means that the send timeout set on the blocking socket ran out.
std::expected<void, std::string> writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno == EAGAIN || errno == EWOULDBLOCK ? std::string("timed out")
                                                                           : std::string(std::strerror(errno)));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Why the socket at `path` cannot be reached, from the errno of the attempt.
std::string unreachable(const std::filesystem::path& path, int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:  // a socket left behind by a process that has ended
        return "nothing receives pushes at " + path.string() + " (is the application running and registered?)";
    case EACCES:
    case EPERM:
        return "permission denied for the push socket " + path.string() +
               ": pushes can be sent only by the user the application runs as";
    default:
        return systemMessage("cannot reach " + path.string(), error);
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
        // Tested after each piece, so `data` exceeds the limit by at most one buffer before the
        // read is given up.
        if (data.size() > limit) {
            return std::unexpected("the payload is larger than " + std::to_string(limit) + " bytes");
        }
    }
}

// The limits hold for each single send or recv, not for the exchange as a whole.
void setSenderTimeouts(int fd)
{
    timeval timeout{senderTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Whether some process listens at `address`.
bool someoneListens(const sockaddr_un& address)
{
    // Connecting is the test: a socket file whose process has ended refuses it. A live server sees
    // the probe as a connection with empty input.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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
    // A relative value is ignored as if the variable were not set, since it would depend on the
    // current folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        base = runtime;
    } else if (fallbackDirectory) {
        base = *fallbackDirectory;
    } else {
        return std::unexpected("neither $XDG_RUNTIME_DIR nor a private temporary folder is available");
    }
    // With /run/user/1000 as base, the id "org.demo" gives /run/user/1000/vekshell/org.demo.push.
    auto path = base / "vekshell" / (std::string(appId) + ".push");
    // Built only to learn early whether the path fits; start and sendPush build their own.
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
        // Has to come before the unlink: removing the file of a live server would leave it running
        // where no sender can find it.
        if (someoneListens(*address)) {
            return fail(4, "another process is already receiving pushes at " + path.string());
        }
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));  // accepted until none is left
    if (!fd) {
        return fail(5, systemMessage("cannot create a socket", errno));
    }
    // The mode is narrowed before listen, because until then connections are refused and nobody
    // can slip in under the wider mode that bind may leave.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        // Saved first, as the cleanup calls may overwrite errno.
        const int error = errno;
        fd.reset();
        ::unlink(path.c_str());
        return fail(6, systemMessage("cannot listen at " + path.string(), error));
    }
    // The serving thread sleeps in poll, possibly without a time limit; a byte in this pipe is
    // what wakes it to stop.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        fd.reset();
        ::unlink(path.c_str());
        return fail(7, systemMessage("cannot create a pipe", error));
    }
    return std::unique_ptr<PushSocketServer>(new PushSocketServer(std::move(path), std::move(fd), UniqueFd(wake[0]),
                                                                  UniqueFd(wake[1]), std::move(receiver)));
}

PushSocketServer::PushSocketServer(std::filesystem::path path, UniqueFd listenFd, UniqueFd wakeRead,
                                   UniqueFd wakeWrite, Receiver receiver)
    : path_(std::move(path)), listenFd_(std::move(listenFd)), wakeRead_(std::move(wakeRead)),
      wakeWrite_(std::move(wakeWrite)), receiver_(std::move(receiver))
{
    // Started in the body, when the descriptors and the receiver that serve() uses are already in
    // place.
    thread_ = std::thread([this] { serve(); });
}

PushSocketServer::~PushSocketServer()
{
    // The byte ends the poll loop. The join must come before the descriptors are closed, since the
    // thread still polls them. A thread cannot join itself, so the receiver must not destroy the
    // server.
    const char stop = 1;
    (void)!::write(wakeWrite_.get(), &stop, 1);
    thread_.join();
    listenFd_.reset();
    wakeRead_.reset();
    wakeWrite_.reset();
    // Only our own socket: another process may have taken the path over since.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) {
        ::unlink(path_.c_str());
    }
}

// Lives in two phases: input is collected while `answer` is empty, then the answer is written out.
// Erasing the entry closes its descriptor.
struct PushSocketServer::Connection {
    UniqueFd fd;
    // Set once on accepting and never extended, so it covers reading and answering together,
    // however steadily bytes trickle in.
    std::chrono::steady_clock::time_point deadline;
    std::string input;
    // Once set, the answer being written; the connection reads no more.
    std::optional<std::string> answer;
    // Bytes of the answer already sent, where the next writeTo goes on.
    std::size_t answered = 0;
};

void PushSocketServer::serve()
{
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (true) {
        // One reading of the clock serves both the dropping and the timeout, so every connection
        // that stays has time left.
        const auto now = std::chrono::steady_clock::now();
        // Past their deadline: dropped, the payload not taken.
        std::erase_if(connections, [&](const Connection& c) { return c.deadline <= now; });
        // Without connections -1 lets poll wait indefinitely; otherwise the nearest deadline
        // counts, so 3200 and 1500 ms left give 1500. Rounding up turns 0.4 ms into 1, where 0
        // would make the loop spin.
        int timeout = -1;
        for (const Connection& c : connections) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
        }
        fds.clear();
        // The positions are fixed: the pipe at 0, the listener at 1, connection i at i + 2.
        fds.push_back({wakeRead_.get(), POLLIN, 0});
        fds.push_back({listenFd_.get(), POLLIN, 0});
        for (const Connection& c : connections) {
            // Only the direction in use is watched. An idle socket is nearly always writable, so
            // asking for POLLOUT while still reading would wake the loop without end.
            fds.push_back({c.fd.get(), static_cast<short>(c.answer ? POLLOUT : POLLIN), 0});
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Looked at first, so a stop does not wait for connections that are ready as well.
        if (fds[0].revents != 0) {
            return;
        }
        // Served in place, then the finished ones removed: indices stay those of `fds`.
        std::vector<bool> done(connections.size(), false);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const short events = fds[i + 2].revents;
            // Hang-ups and errors are reported without being asked for; they go to the same calls,
            // which then meet the end of input or the error.
            if (events == 0) {
                continue;
            }
            Connection& c = connections[i];
            done[i] = c.answer ? !writeTo(c) : !readFrom(c);
        }
        std::size_t index = 0;
        // Relies on the elements being tested once each and in order, which keeps `index` in step
        // with `done`.
        std::erase_if(connections, [&](const Connection&) { return done[index++]; });
        // Comes last: new connections have no entry in `fds` this turn, and the finished ones have
        // already made room.
        if ((fds[1].revents & POLLIN) != 0) {
            acceptConnections(connections);
        }
    }
}

void PushSocketServer::acceptConnections(std::vector<Connection>& connections)
{
    while (true) {
        UniqueFd fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;  // a peer gone before it was taken: the next one
            }
            if ((errno == EMFILE || errno == ENFILE) && !connections.empty()) {
                // Out of descriptors: room is made as for one connection too many.
                connections.erase(std::ranges::min_element(connections, {}, &Connection::deadline));
                continue;
            }
            return;  // EAGAIN: none left waiting
        }
        // Deadlines are the time of accepting plus a constant, so the smallest marks the oldest.
        // With 64 open, one is dropped and the new one brings the count back to 64.
        if (connections.size() >= maximumConnections) {
            // The oldest has waited longest for a payload that may never come.
            auto oldest = std::ranges::min_element(connections, {}, &Connection::deadline);
            connections.erase(oldest);
        }
        Connection connection{std::move(fd), std::chrono::steady_clock::now() + connectionDeadline, {}, {}, 0};
        // The folder and mode keep others out already; the credentials check also
        // holds when the socket is reached some other way (a passed descriptor).
        auto uid = peerUid(connection.fd.get());
        if (!uid || *uid != ::getuid()) {
            connection.answer = "error: pushes are accepted only from the same user\n";
        }
        // A refused peer is answered at once and its payload never read. It joins the list only if
        // its buffer was full; otherwise the connection closes at the end of this turn.
        if (!connection.answer || writeTo(connection)) {
            connections.push_back(std::move(connection));
        }
    }
}

// Reads until the socket is dry or the input ends. Running dry returns true and keeps the
// connection for a later turn; the end of input marks the payload as complete and leads to the
// receiver.
bool PushSocketServer::readFrom(Connection& connection)
{
    char buffer[8192];
    while (true) {
        const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (got == 0) {
            break;
        }
        connection.input.append(buffer, static_cast<std::size_t>(got));
        // Exactly 65536 bytes pass and one more is refused, without waiting for the rest, which
        // also bounds the memory a sender can fill.
        if (connection.input.size() > maximumPushPayloadSize) {
            connection.answer =
                "error: the payload is larger than " + std::to_string(maximumPushPayloadSize) + " bytes\n";
            connection.input.clear();
            return writeTo(connection);
        }
    }
    // Runs on the polling thread, so no other connection is served until the receiver returns; it
    // should do little and not block.
    auto accepted = receiver_(std::move(connection.input));
    connection.input.clear();
    connection.answer = accepted ? std::string("ok\n") : "error: " + accepted.error() + "\n";
    return writeTo(connection);
}

// Needs `answer` to be set. True means only that the buffer is full and the rest must wait; false
// covers both a complete answer and a lost peer, as either ends the connection.
bool PushSocketServer::writeTo(Connection& connection)
{
    const std::string& answer = *connection.answer;
    while (connection.answered < answer.size()) {
        const ssize_t written = ::send(connection.fd.get(), answer.data() + connection.answered,
                                       answer.size() - connection.answered, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full buffer waits for the next turn; a sender gone is done with.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // If 1 byte of "ok\n" was taken, the next send starts at offset 1 with 2 bytes left.
        connection.answered += static_cast<std::size_t>(written);
    }
    return false;
}

std::expected<void, std::string> sendPush(const std::filesystem::path& path, std::string_view payload)
{
    auto address = socketAddress(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::unexpected(unreachable(path, errno));
    }
    // A socket someone else put there would read what we send: never talk to it.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
        return std::unexpected(path.string() + " is not a push socket of this user");
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(systemMessage("cannot create a socket", errno));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(unreachable(path, errno));
    }
    // The file was inspected before connecting and may have been exchanged in between, so the
    // process actually reached is checked before any of the payload goes out.
    auto uid = peerUid(fd.get());
    if (!uid || *uid != ::getuid()) {
        return std::unexpected("the process at " + path.string() + " runs as another user");
    }
    setSenderTimeouts(fd.get());
    if (auto sent = writeAll(fd.get(), payload); !sent) {
        return std::unexpected("cannot send the payload: " + sent.error());
    }
    ::shutdown(fd.get(), SHUT_WR);
    // The shutdown above marks the end of the payload. The receiver starts only then, so without
    // it both sides would wait until the server's deadline dropped the connection.
    auto answer = readAll(fd.get(), 4096);
    if (!answer) {
        return std::unexpected("no answer from the application: " + answer.error());
    }
    if (*answer == "ok\n") {
        return {};
    }
    std::string reason = *answer;
    // 7 is the length of "error: ", so "error: the payload is not JSON\n" ends up as "the payload
    // is not JSON" once the newline is gone too.
    if (reason.rfind("error: ", 0) == 0) {
        reason.erase(0, 7);
    }
    while (!reason.empty() && reason.back() == '\n') {
        reason.pop_back();
    }
    // An empty reason means the connection ended without a word, as when the server drops it at
    // its deadline or to make room.
    return std::unexpected(reason.empty() ? std::string("the application closed the connection") : reason);
}

}  // namespace vek
