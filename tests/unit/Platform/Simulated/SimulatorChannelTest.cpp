#include "Platform/Simulated/SimulatorChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vek {
namespace {

// Everything that comes out of `fd` until it closes.
std::string readAll(int fd)
{
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            all.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return all;
}

// Lines far larger than the pipe, in many pieces (more than one gathered
// write takes) and with empty ones, arrive whole and in order, also when the
// stream does not block and so takes each line a part at a time.
TEST(SimulatorChannel, LongLinesInPiecesArriveWhole)
{
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        if (nonBlocking) {
            ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        }
        std::string expected;
        std::string reader;
        std::thread drain([&] { reader = readAll(fds[0]); });
        {
            SimulatorChannel channel(fds[1]);
            const std::string large(3 << 20, 'L');
            channel.writeLine({"{\"data\":\"", large, "", "\"}"});
            expected += "{\"data\":\"" + large + "\"}\n";

            std::vector<std::string> texts;
            for (int i = 0; i < 3000; ++i) {
                texts.push_back(std::to_string(i) + ",");
            }
            std::vector<std::string_view> many{"["};
            many.insert(many.end(), texts.begin(), texts.end());
            many.push_back("0]");
            channel.writeLine(many);
            expected += "[";
            for (const std::string& text : texts) {
                expected += text;
            }
            expected += "0]\n";

            channel.write({{"type", "log"}, {"text", "bad \xff"}});
            expected += "{\"text\":\"bad \xEF\xBF\xBD\",\"type\":\"log\"}\n";
        }
        ::close(fds[1]);
        drain.join();
        ::close(fds[0]);
        EXPECT_EQ(reader.size(), expected.size());
        EXPECT_TRUE(reader == expected);
    }
}

// What `fd` holds right now, without waiting.
std::string readAvailable(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) {
            return all;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return all;
        }
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// A pipe of 1 MiB, which takes what a test writes without a reader; -1s when
// there is none.
std::array<int, 2> roomyPipe()
{
    std::array<int, 2> fds{-1, -1};
    if (::pipe(fds.data()) == 0) {
        ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    }
    return fds;
}

// Held lines, from any thread, wait for the last release and then come out
// in the order written, lines made in place among them; a line too large to
// gather goes out at once behind those gathered before it, still in order.
TEST(SimulatorChannel, HeldLinesComeOutInOrderAtTheLastRelease)
{
    const std::array<int, 2> fds = roomyPipe();
    ASSERT_GE(fds[0], 0);
    SimulatorChannel channel(fds[1]);

    channel.hold();
    channel.hold();
    channel.writeLine({"{\"n\":", "1}"});
    std::thread([&] { channel.writeLine({"{\"n\":2}"}); }).join();
    channel.release();
    EXPECT_EQ(readAvailable(fds[0]), "");
    channel.appendLine([](std::string& out) { out += "{\"n\":3}"; });
    EXPECT_EQ(readAvailable(fds[0]), "");
    channel.release();
    EXPECT_EQ(readAvailable(fds[0]), "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");

    channel.hold();
    channel.writeLine({"{\"n\":4}"});
    const std::string large(100 * 1024, 'L');
    channel.writeLine({"\"", large, "\""});
    EXPECT_EQ(readAvailable(fds[0]), "{\"n\":4}\n\"" + large + "\"\n");
    channel.release();
    EXPECT_EQ(readAvailable(fds[0]), "");

    // Without a hold every line goes out as it is written.
    channel.writeLine({"{\"n\":5}"});
    EXPECT_EQ(readAvailable(fds[0]), "{\"n\":5}\n");
    channel.appendLine([](std::string& out) { out += "{\"n\":6}"; });
    EXPECT_EQ(readAvailable(fds[0]), "{\"n\":6}\n");
    ::close(fds[1]);
    ::close(fds[0]);
}

// A line made while it goes out: its parts come out at once once they are
// long, no line of another thread comes between them, and a short one is
// held and gathered like any other line.
TEST(SimulatorChannel, LinesMadeWhileTheyGoOutStayWhole)
{
    const std::array<int, 2> fds = roomyPipe();
    ASSERT_GE(fds[0], 0);
    SimulatorChannel channel(fds[1]);

    channel.hold();
    channel.writeLine({"{\"n\":1}"});
    channel.writeLine([](const SimulatorChannel::LinePieces& write) {
        write({"{\"n\":", "2"});
        write({"}"});
    });
    EXPECT_EQ(readAvailable(fds[0]), "");
    const std::string part(100 * 1024, 'P');
    channel.writeLine([&](const SimulatorChannel::LinePieces& write) {
        write({"\"", part});
        // What was gathered, and the line's start, went out before the line ends.
        EXPECT_EQ(readAvailable(fds[0]), "{\"n\":1}\n{\"n\":2}\n\"" + part);
        write({part, "\""});
    });
    EXPECT_EQ(readAvailable(fds[0]), part + "\"\n");
    channel.release();

    // Another thread writes lines all along; none lands inside the long one.
    std::string reader;
    std::thread drain([&] { reader = readAll(fds[0]); });
    std::atomic<bool> writing = true;
    std::thread other([&] {
        while (writing) {
            channel.writeLine({"{\"other\":1}"});
        }
    });
    constexpr int parts = 200;
    channel.writeLine([&](const SimulatorChannel::LinePieces& write) {
        for (int i = 0; i < parts; ++i) {
            write({part});
        }
    });
    writing = false;
    other.join();
    ::close(fds[1]);
    drain.join();
    ::close(fds[0]);
    std::string whole;
    for (int i = 0; i < parts; ++i) {
        whole += part;
    }
    const std::size_t at = reader.find('P');
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(at == 0 || reader[at - 1] == '\n');
    EXPECT_TRUE(reader.compare(at, whole.size() + 1, whole + "\n") == 0);
}

}  // namespace
}  // namespace vek
