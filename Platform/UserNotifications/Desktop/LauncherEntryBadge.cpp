/*
 * Remembers the badge count and broadcasts it on the session bus for docks that follow the
 * launcher entry signal.
 */
#include "Platform/UserNotifications/Desktop/LauncherEntryBadge.h"

#include "Platform/GLib/GObjectHolder.h"

#include <gio/gio.h>

namespace vek {

LauncherEntryBadge::LauncherEntryBadge(GDBusConnection* connection, std::string applicationId)
    : connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      applicationId_(std::move(applicationId))
{
}

LauncherEntryBadge::~LauncherEntryBadge() = default;

void LauncherEntryBadge::setCount(long count)
{
    // Stored before the connection check, so count() is right without a bus too.
    count_ = count;
    if (connection_ == nullptr) {
        return;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    // A count of 3 is sent as visible; 0 or a negative one is sent as hidden.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    const std::string uri = applicationURI();
    // No destination is named, so any listener can receive it; no reply is expected.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/com/canonical/unity/launcherentry/vekshell",
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
}

}  // namespace vek
