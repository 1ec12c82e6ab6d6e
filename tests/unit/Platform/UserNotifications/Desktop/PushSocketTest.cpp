#include "Platform/UserNotifications/Desktop/PushSocket.h"

#include "Platform/UserNotifications/Desktop/PushPayload.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace vek {
namespace {

// A folder of its own for each test, with the server's socket in it.
class PushSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        socketPath_ = folder_ / "vekshell" / "app.push";
    }

    void TearDown() override
    {
        server_.reset();
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }

    void startServer()
    {
        auto server = PushSocketServer::start(socketPath_, [this](std::string payload) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(payload));
            changed_.notify_all();
            return {};
        });
        ASSERT_TRUE(server.has_value()) << server.error().localizedDescription();
        server_ = std::move(*server);
    }

    std::vector<std::string> received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // A connection that sends `text` (possibly nothing) and then stays open.
    int connectIdle(std::string_view text = {})
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        if (!text.empty()) {
            EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        }
        return fd;
    }

    // What the server sends before it closes `fd`; waits for the close (a
    // generous bound, so that a server that never closes fails the test).
    static std::string readUntilClosed(int fd)
    {
        timeval bound{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                // Closed with our payload unread, the connection is reset.
                if (errno != ECONNRESET) {
                    ADD_FAILURE() << "the connection was not closed: " << std::strerror(errno);
                }
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return text;
    }

    test::TemporaryDirectory temporary_;
    std::filesystem::path folder_ = temporary_.path();
    std::filesystem::path socketPath_;
    std::unique_ptr<PushSocketServer> server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> received_;
};

TEST_F(PushSocketTest, IdleAndStalledConnectionsHoldUpNoOtherSender)
{
    startServer();
    // More idle connections than a listen queue holds, more than the server
    // keeps open, and senders that stop halfway through their payload.
    const std::size_t idleCount = PushSocketServer::maximumConnections + 8;
    std::vector<int> idle;
    for (std::size_t i = 0; i < idleCount; ++i) {
        idle.push_back(connectIdle(i % 2 == 0 ? std::string_view() : std::string_view(R"({"aps": {"alert")")));
    }
    const std::string payloads[] = {R"({"n": 1})", R"({"n": 2})"};
    for (const std::string& payload : payloads) {
        auto sent = sendPush(socketPath_, payload);
        EXPECT_TRUE(sent.has_value()) << sent.error();
    }
    // Answered means taken, once each.
    EXPECT_EQ(received(), std::vector<std::string>(std::begin(payloads), std::end(payloads)));

    // The idle ones are closed by the server, the stalled payloads not taken.
    for (int fd : idle) {
        const std::string answer = readUntilClosed(fd);
        EXPECT_TRUE(answer.empty() || answer.rfind("error: ", 0) == 0) << answer;
    }
    EXPECT_EQ(received().size(), std::size(payloads));
}

TEST_F(PushSocketTest, ConnectionsAreAnsweredEachOnItsOwn)
{
    startServer();
    const struct {
        const char* what;
        std::string payload;
        const char* answer;
    } cases[] = {
        {"a payload", R"({"a": 1})", "ok\n"},
        {"an empty one", "", "ok\n"},
        {"one too large", std::string(maximumPushPayloadSize + 1, ' '), "error: the payload is larger than 65536 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectIdle();
        // Written from a thread of its own: a payload larger than the socket's
        // buffer waits for the server to read.
        std::thread writer([&] {
            std::string_view rest = c.payload;
            while (!rest.empty()) {
                ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::shutdown(fd, SHUT_WR);
        });
        EXPECT_EQ(readUntilClosed(fd), c.answer);
        writer.join();
    }
}

TEST_F(PushSocketTest, SendersAreToldWhyTheSocketCannotBeReached)
{
    // A socket left behind by a receiver that has ended.
    const std::filesystem::path stale = folder_ / "stale.push";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {folder_ / "missing.push", "nothing receives pushes at "},
        {stale, "nothing receives pushes at "},
    };
    for (const auto& c : cases) {
        auto sent = sendPush(c.path, "{}");
        ASSERT_FALSE(sent.has_value()) << c.path;
        EXPECT_NE(sent.error().find(c.reason + c.path.string()), std::string::npos) << sent.error();
    }
}

TEST_F(PushSocketTest, AnotherUserIsToldThatPermissionIsDenied)
{
    startServer();
    // Another user, or, for a user who is no administrator, a folder closed to
    // its owner: either way the socket's folder cannot be entered.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const bool administrator = ::geteuid() == 0;
    if (!administrator) {
        ::chmod(socketPath_.parent_path().c_str(), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (administrator && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        auto sent = sendPush(socketPath_, "{}");
        const std::string reason = sent ? std::string("sent") : sent.error();
        (void)!::write(pipeFds[1], reason.data(), reason.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    const std::string reason = readUntilClosed(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::chmod(socketPath_.parent_path().c_str(), 0700);
    EXPECT_NE(reason.find("permission denied for the push socket " + socketPath_.string()), std::string::npos) << reason;
    EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace vek
