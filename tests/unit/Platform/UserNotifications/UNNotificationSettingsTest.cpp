#include "Platform/UserNotifications/UNNotificationSettings.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// The one rule the backends and the plugin share: only the three granting statuses
// let notifications through; a value a later system might store does not.
TEST(UNNotificationSettings, OnlyGrantingStatusesLetNotificationsThrough)
{
    const struct {
        long status;
        bool grants;
    } cases[] = {
        {0, false},  // not determined
        {1, false},  // denied
        {2, true},   // authorized
        {3, true},   // provisional
        {4, true},   // ephemeral
        {5, false},
        {-1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grantsNotifications(static_cast<UNAuthorizationStatus>(c.status)), c.grants) << c.status;
    }
}

}  // namespace
}  // namespace vek
