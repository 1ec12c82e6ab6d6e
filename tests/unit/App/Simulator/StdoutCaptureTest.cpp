/*
 * Redirects the process's real standard output, writes to it through stdio and iostream, and
 * checks which lines the capture delivers and when the drain callback runs among them. Lines and
 * the drain mark go into one list under a mutex, so their order can be compared after stop. The
 * protocol descriptor is written to in between and must not show up in that list.
 */
#include "App/Simulator/StdoutCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace vek {
namespace {

// Nothing is asserted while standard output is captured: gtest writes there.
TEST(StdoutCaptureTest, DrainRunsAfterEverythingWrittenBeforeItAndKeepsTheProtocolStreamApart)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    int drains = 0;

    // Taken before the redirect: device and inode identify the original output, and the protocol
    // descriptor must lead to the same one afterwards.
    struct stat original {};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &original), 0);
    auto capture = StdoutCapture::redirect();
    ASSERT_TRUE(capture.has_value()) << capture.error();
    const int protocolFd = (*capture)->protocolFd();
    struct stat protocol {};
    // Only recorded here and checked after stop.
    const bool statted = ::fstat(protocolFd, &protocol) == 0;
    (*capture)->start([&](std::string line) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(line));
    });
    std::printf("first line\n");
    std::cout << "second " << 2 << std::endl;
    std::printf("no newline yet");  // still in the stdio buffer
    // The protocol stream is the original standard output, not the capture.
    const char protocolLine[] = "[protocol stream]\n";
    const bool wroteProtocol = ::write(protocolFd, protocolLine, sizeof protocolLine - 1) ==
                               static_cast<ssize_t>(sizeof protocolLine - 1);
    (*capture)->drain([&] {
        std::lock_guard lock(mutex);
        seen.push_back("<drained>");
        ++drains;
        changed.notify_all();
    });
    std::printf("after the drain\n");
    {
        std::unique_lock lock(mutex);
        // The predicate covers a drain that ran before the wait began, and the time limit turns a
        // lost drain into a failed check instead of a hang.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return drains == 1; });
    }
    (*capture)->stop();
    (*capture)->drain([&] { ++drains; });  // after stop: at once

    EXPECT_EQ(seen, (std::vector<std::string>{"first line", "second 2", "no newline yet", "<drained>",
                                              "after the drain"}));
    EXPECT_EQ(drains, 2);
    EXPECT_NE(protocolFd, STDOUT_FILENO);
    ASSERT_TRUE(statted);
    EXPECT_EQ(protocol.st_dev, original.st_dev);
    EXPECT_EQ(protocol.st_ino, original.st_ino);
    EXPECT_TRUE(wroteProtocol);
}

}  // namespace
}  // namespace vek
