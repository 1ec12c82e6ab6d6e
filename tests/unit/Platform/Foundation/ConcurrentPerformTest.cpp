#include "Platform/Foundation/ConcurrentPerform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vek {
namespace {

TEST(ConcurrentPerform, RunsEveryIterationOnceAndTheFirstOnTheCallingThread)
{
    for (std::size_t iterations : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
        SCOPED_TRACE(iterations);
        auto runs = std::make_unique<std::atomic<int>[]>(iterations + 1);
        std::thread::id first;
        concurrentPerform(iterations, [&](std::size_t i) {
            if (i == 0) {
                first = std::this_thread::get_id();
            }
            ++runs[i];
        });
        // Every iteration has run by the time it returns.
        for (std::size_t i = 0; i < iterations; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << i;
        }
        EXPECT_EQ(runs[iterations].load(), 0);
        if (iterations > 0) {
            EXPECT_EQ(first, std::this_thread::get_id());
        }
    }
}

TEST(ConcurrentPerform, ThreadsForStaysBetweenOneAndTheBounds)
{
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    EXPECT_EQ(threadsFor(0, 4, 8), 1u);
    EXPECT_EQ(threadsFor(7, 4, 8), 1u);
    EXPECT_EQ(threadsFor(8, 4, 8), std::min<std::size_t>(2, cores));
    EXPECT_EQ(threadsFor(1000, 1, 3), std::min<std::size_t>(3, cores));
    EXPECT_EQ(threadsFor(1000, 1, 1000), std::min<std::size_t>(1000, cores));
}

}  // namespace
}  // namespace vek
