/*
 * Checks the signals a launcher badge sends when its count changes, seen from a second bus
 * connection that plays the dock. The dock subscribes first and makes a round trip, then the badge
 * sets two counts on its own connection. The main queue is run until both updates have been
 * collected.
 */
#include "tests/unit/Support/BusTestSupport.h"
#include "Platform/UserNotifications/Desktop/LauncherEntryBadge.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(LauncherEntryBadgeTest, CountGoesOutAsALauncherEntryUpdate)
{
    struct Update {
        std::string uri;
        std::int64_t count;
        bool visible;
    };
    std::vector<Update> updates;
    const auto dock = test::newBusConnection();
    // A captureless lambda is needed for the C callback, so the vector travels as user data.
    // Sender and path are left open, so the signal matches from any connection.
    unsigned subscription = g_dbus_connection_signal_subscribe(
        dock.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
            const char* uri = nullptr;
            GVariant* properties = nullptr;
            // "&s" borrows the string from parameters, while "@a{sv}" hands out a reference of its
            // own, which is why only properties is released below.
            g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
            // The count starts at -1, so an update lacking that key cannot pass for 5 or 0.
            Update update{uri, -1, false};
            // GLib writes a gboolean, which is wider than bool, so the lookup needs a variable of
            // its own.
            gboolean visible = FALSE;
            g_variant_lookup(properties, "count", "x", &update.count);
            g_variant_lookup(properties, "count-visible", "b", &visible);
            update.visible = visible;
            g_variant_unref(properties);
            static_cast<std::vector<Update>*>(data)->push_back(update);
        },
        &updates, nullptr);
    // The bus answers once it has the subscription: no update can pass it by.
    ASSERT_TRUE(test::busRoundTrip(dock.get()));

    const auto app = test::newBusConnection();
    {
        LauncherEntryBadge badge(app.get(), "dev.vekshell.demo");
        badge.setCount(5);
        badge.setCount(0);
        g_dbus_connection_flush_sync(app.get(), nullptr, nullptr);
    }
    ASSERT_TRUE(test::runMainQueueUntil([&] { return updates.size() == 2; }));
    EXPECT_EQ(updates[0].uri, "application://dev.vekshell.demo.desktop");
    EXPECT_EQ(updates[0].count, 5);
    EXPECT_TRUE(updates[0].visible);
    EXPECT_EQ(updates[1].count, 0);
    EXPECT_FALSE(updates[1].visible);
    // The callback writes into updates, so it must be gone before the vector is.
    g_dbus_connection_signal_unsubscribe(dock.get(), subscription);
}

}  // namespace
}  // namespace vek
