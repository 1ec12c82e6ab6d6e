/*
 * Drives a notification centre through adding, posting and removing, and records in locals what
 * the observers' callbacks receive. The addresses of plain ints serve as observer identities;
 * their values are never read.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

namespace vek {
namespace {

TEST(NotificationCenterTest, ObserversHearTheirNameWithTheObject)
{
    NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> heard;
    // The cast throws unless the object holds a std::string, so each "token" post must carry one.
    center.addObserver(&a, "token", [&](const Notification& n) { heard.push_back("a:" + std::any_cast<std::string>(n.object)); });
    center.addObserver(&b, "token", [&](const Notification& n) { heard.push_back("b:" + std::any_cast<std::string>(n.object)); });
    center.addObserver(&a, "other", [&](const Notification&) { heard.push_back("a:other"); });
    center.post("token", std::string("x"));
    EXPECT_EQ(heard, (std::vector<std::string>{"a:x", "b:x"}));

    // One removal ends all of an observer's observations, and no one else's.
    center.removeObserver(&a);
    heard.clear();
    center.post("token", std::string("y"));
    center.post("other");
    EXPECT_EQ(heard, std::vector<std::string>{"b:y"});
    EXPECT_EQ(center.observationCount(), 1U);
}

TEST(NotificationCenterTest, ObserversMayChangeTheCentreWhileAPostRuns)
{
    NotificationCenter center;
    int self = 0, later = 0;
    int calls = 0;
    center.addObserver(&self, "n", [&](const Notification&) {
        ++calls;
        // The next statement still reads this closure's captures, so the callback must stay alive
        // until it returns, though its observation is gone.
        center.removeObserver(&self);
        center.addObserver(&later, "n", [&](const Notification&) { ++calls; });
    });
    center.post("n");
    EXPECT_EQ(calls, 1);  // the observer added during the post waits for the next one
    center.post("n");
    // Only the later observer adds to the count here; had the first one survived its own removal,
    // the count would pass 2.
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTest, ObserversRunOnThePostingThread)
{
    NotificationCenter center;
    int observer = 0;
    std::thread::id ranOn;
    center.addObserver(&observer, "n", [&](const Notification&) { ranOn = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("n"); });
    // Taken before the join, which resets the thread's id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(ranOn, posterId);
}

}  // namespace
}  // namespace vek
