/*
 * Builds the window app's notification pieces in order of need: library folder, push provider,
 * session bus, launcher badge, backend. The steps that can fail on the configuration come before
 * the notification centre is configured, so an error from them leaves the centre untouched. One
 * badge object is shared by the backend and the registrar returned.
 */
#include "App/Notifications/DesktopNotifications.h"

#include "App/Notifications/PushSetup.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Platform/UserNotifications/Desktop/DesktopNotificationBackend.h"
#include "Platform/UserNotifications/Desktop/DesktopRemoteNotificationRegistrar.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

#include <gio/gio.h>

namespace vek {

std::expected<std::shared_ptr<RemoteNotificationRegistrar>, std::string> installDesktopNotifications(
    const InstanceConfiguration& configuration, std::shared_ptr<NotificationPermissionPrompt> prompt,
    std::shared_ptr<NotificationReplyPrompt> replyPrompt, std::function<bool()> isInFront)
{
    auto libraries = FileManager::defaultManager()->urls(SearchPathDirectory::library, SearchPathDomainMask::user);
    if (libraries.empty()) {
        return std::unexpected("the application has no library folder to remember its notification permission in");
    }
    // With no override, the plugin settings choose the provider, or "local" when they name none.
    auto provider = makePushProvider(configuration, std::nullopt);
    if (!provider) {
        return std::unexpected(provider.error());
    }
    // The badge and the backend take references of their own (none without a bus).
    const GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    auto badge = std::make_shared<LauncherEntryBadge>(bus.get(), configuration.appId);
    DesktopNotificationBackend::Options options;
    options.applicationId = configuration.appId;
    options.applicationName = configuration.displayName;
    options.applicationIcon = configuration.icon ? configuration.icon->string() : std::string();
    options.authorizationFile = NotificationAuthorizationStore::fileIn(libraries.front().path());
    // The prompts and the callback came by value and are moved on, so they must not be used after
    // this.
    options.prompt = std::move(prompt);
    options.replyPrompt = std::move(replyPrompt);
    options.isInFront = std::move(isInFront);
    // Copied rather than moved, because the registrar below needs the same badge.
    options.badge = badge;
    auto backend = std::make_shared<DesktopNotificationBackend>(bus.get(), std::move(options));
    // The last step that can fail: a second call of this function in one process ends here with an
    // error.
    if (!UNUserNotificationCenter::configure(std::move(backend))) {
        return std::unexpected("the notification centre was set up already");
    }
    return std::make_shared<DesktopRemoteNotificationRegistrar>(std::move(*provider), std::move(badge));
}

}  // namespace vek
