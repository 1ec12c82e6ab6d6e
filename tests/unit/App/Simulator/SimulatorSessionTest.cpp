#include "App/Simulator/SimulatorSession.h"
#include "App/Simulator/StdoutCapture.h"
#include "Platform/Simulated/SimulatorChannel.h"
#include "tests/unit/Support/MainQueuePump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

namespace vek {
namespace {

// The session's state belongs to the main queue. The lines held back by a
// flush are served when the standard output capture reports its drain, which
// it does on its own reader thread: they must still run on the main queue.
TEST(SimulatorSessionTest, LinesHeldBackByAFlushAreServedOnTheMainQueue)
{
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);

    auto capture = StdoutCapture::redirect();
    ASSERT_TRUE(capture.has_value()) << capture.error();
    (*capture)->start([](std::string) {});
    SimulatorChannel channel(devNull);
    std::optional<std::thread::id> servedOn;
    channel.registerAction("probe", [&](const nlohmann::json&) -> std::expected<void, std::string> {
        servedOn = std::this_thread::get_id();
        return {};
    });
    std::optional<int> stopped;
    {
        SimulatorSession session(channel, **capture, std::make_shared<WorkInFlight>(),
                                 [&](int status) { stopped = status; });
        session.startReading(input[0]);
        const std::string script = "{\"type\":\"flush\",\"id\":1}\n{\"type\":\"user\",\"action\":\"probe\"}\n";
        const bool wrote = ::write(input[1], script.data(), script.size()) == static_cast<ssize_t>(script.size());
        ::close(input[1]);
        const bool ended = test::runMainQueueUntil([&] { return stopped.has_value(); });
        (*capture)->stop();
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(ended);
    }
    ::close(input[0]);
    ::close(devNull);

    ASSERT_TRUE(servedOn.has_value());
    EXPECT_EQ(*servedOn, std::this_thread::get_id());
    EXPECT_EQ(stopped, 0);
}

}  // namespace
}  // namespace vek
