/*
 * Runs text from stdio and iostream through a captured standard output and checks that a drain
 * callback falls exactly between what was written before and after it. The line handler and the
 * callback share one list and one mutex, and the comparison waits until stop has ended the
 * capture.
 */
#include "App/Simulator/StdoutCapture.h"

#include <gtest/gtest.h>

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

    auto capture = StdoutCapture::redirect();
    ASSERT_TRUE(capture.has_value()) << capture.error();
    const int protocolFd = (*capture)->protocolFd();
    (*capture)->start([&](std::string line) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(line));
    });
    std::printf("first line\n");
    std::cout << "second " << 2 << std::endl;
    std::printf("no newline yet");  // still in the stdio buffer
    (*capture)->drain([&] {
        std::lock_guard lock(mutex);
        seen.push_back("<drained>");
        ++drains;
        changed.notify_all();
    });
    std::printf("after the drain\n");
    {
        std::unique_lock lock(mutex);
        // Gives up after five seconds, so a drain that never comes shows up as a wrong count.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return drains == 1; });
    }
    (*capture)->stop();
    (*capture)->drain([&] { ++drains; });  // after stop: at once

    // The text without a newline must come before the mark, so drain has to push out the stdio
    // buffer and end the partial line.
    EXPECT_EQ(seen, (std::vector<std::string>{"first line", "second 2", "no newline yet", "<drained>",
                                              "after the drain"}));
    EXPECT_EQ(drains, 2);
    EXPECT_NE(protocolFd, STDOUT_FILENO);
}

}  // namespace
}  // namespace vek
