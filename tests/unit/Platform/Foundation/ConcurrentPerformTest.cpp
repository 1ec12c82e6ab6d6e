/*
 * Checks that work split over threads is done exactly once and that the thread count keeps to its
 * limits. The plain loop, the sliced loop and threadsFor are run on empty, small and uneven
 * inputs. Bodies count into atomics because they may run at the same time, and the counts are read
 * after the call has returned.
 */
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
        // The extra slot keeps the array non-empty for zero iterations and catches a body called
        // with an index one past the end.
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
    // hardware_concurrency may return 0 when the number is unknown, so at least one core is
    // assumed.
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    EXPECT_EQ(threadsFor(0, 4, 8), 1u);
    // With at least 4 items per thread, 7 items give 7 / 4 = 1 thread and 8 items give 2, if there
    // are that many cores.
    EXPECT_EQ(threadsFor(7, 4, 8), 1u);
    EXPECT_EQ(threadsFor(8, 4, 8), std::min<std::size_t>(2, cores));
    EXPECT_EQ(threadsFor(1000, 1, 3), std::min<std::size_t>(3, cores));
    EXPECT_EQ(threadsFor(1000, 1, 1000), std::min<std::size_t>(1000, cores));
}

TEST(ConcurrentPerform, SlicesCoverTheRangeOnceFromAlignedStarts)
{
    struct Case {
        std::size_t size, minimum, most, alignment;
    };
    const Case cases[] = {
        {0, 4, 8, 1}, {1, 4, 8, 3}, {100, 10, 8, 1}, {100, 10, 8, 3}, {1000, 1, 7, 64}, {4097, 512, 8, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.minimum << " " << c.most << " " << c.alignment);
        auto covered = std::make_unique<std::atomic<int>[]>(c.size + 1);
        std::atomic<std::size_t> slices{0};
        concurrentPerformInSlices(c.size, c.minimum, c.most, c.alignment, [&](std::size_t begin, std::size_t end) {
            EXPECT_LT(begin, end);
            EXPECT_LE(end, c.size);
            EXPECT_EQ(begin % c.alignment, 0u);
            for (std::size_t i = begin; i < end; ++i) {
                ++covered[i];
            }
            ++slices;
        });
        for (std::size_t i = 0; i < c.size; ++i) {
            ASSERT_EQ(covered[i].load(), 1) << i;
        }
        // An empty range gives no slice while threadsFor still answers 1, so this is a bound and
        // not an equality.
        EXPECT_LE(slices.load(), threadsFor(c.size, c.minimum, c.most));
    }
}

}  // namespace
}  // namespace vek
