/*
 * Starts repeating checks on the default main context and tests when they end, when a second start
 * is taken and what destroying their owner does. The checks run only while iterateUntil pumps the
 * context, and they report back through a flag that the lambda and the loop share by reference.
 */
#include "Platform/GLib/RepeatingTimeout.h"

#include <gtest/gtest.h>

#include <memory>

namespace vek {
namespace {

// Runs the default main context until `done` or for at most `seconds`.
void iterateUntil(const bool& done, int seconds)
{
    const gint64 end = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10000);
    }
}

TEST(RepeatingTimeout, ChecksUntilFalseAndStartsAgainOnlyThen)
{
    RepeatingTimeout timeout;
    int checks = 0;
    int others = 0;
    bool stopped = false;
    timeout.startUnlessRunning(1, [&] {
        stopped = ++checks == 2;
        return !stopped;
    });
    // A check runs already: this one is not taken.
    timeout.startUnlessRunning(1, [&] { return ++others < 0; });
    iterateUntil(stopped, 10);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(others, 0);

    bool again = false;
    // The assignment yields true, so the negation returns false and this check ends after its
    // first run.
    timeout.startUnlessRunning(1, [&] { return !(again = true); });
    iterateUntil(again, 10);
    EXPECT_TRUE(again);
}

TEST(RepeatingTimeout, NoCheckRunsOnceItsOwnerIsGone)
{
    bool checked = false;
    auto timeout = std::make_unique<RepeatingTimeout>();
    timeout->startUnlessRunning(1, [&] { return checked = true; });
    timeout.reset();
    iterateUntil(checked, 2);
    EXPECT_FALSE(checked);
}

}  // namespace
}  // namespace vek
