/*
 * Chooses and builds the push provider, and works out where the local one's socket lies. The kind
 * comes from the override, else from the plugin setting, else is "local". The local branch gets
 * its path from pushSocketPathForApp, the function the push command also calls, so that sender and
 * receiver agree on it. Both functions depend on the default file manager.
 */
#include "App/Notifications/PushSetup.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/UserNotifications/Desktop/LocalPushProvider.h"
#include "Platform/UserNotifications/Desktop/UnifiedPushProvider.h"

namespace vek {

std::expected<std::filesystem::path, std::string> pushSocketPathForApp(const std::string& appId)
{
    std::optional<std::filesystem::path> fallback;
    const auto& manager = FileManager::defaultManager();
    // The manager's temporary folder belongs to its own application, so it serves as the fallback
    // only when the ids match; for another id pushSocketPath gets none.
    if (manager->layout().applicationId == appId) {
        if (auto temporary = manager->temporaryDirectory()) {
            fallback = temporary->path();
        }
    }
    return pushSocketPath(appId, fallback);
}

std::expected<std::shared_ptr<PushProvider>, std::string> makePushProvider(
    const InstanceConfiguration& configuration, const std::optional<std::string>& override)
{
    std::string kind = "local";
    const JSObject settings = configuration.pluginConfiguration("PushNotifications");
    // An override settles the kind without a look at the setting, so a setting of the wrong type
    // is an error only when there is no override.
    if (override) {
        kind = *override;
    } else if (auto it = settings.find("pushProvider"); it != settings.end()) {
        if (it->second.asString() == nullptr) {
            return std::unexpected("\"plugins.PushNotifications.pushProvider\" must be a string");
        }
        kind = *it->second.asString();
    }
    if (kind == "local") {
        auto libraries = FileManager::defaultManager()->urls(SearchPathDirectory::library, SearchPathDomainMask::user);
        if (libraries.empty()) {
            return std::unexpected("the application has no library folder for its device token");
        }
        auto socket = pushSocketPathForApp(configuration.appId);
        if (!socket) {
            return std::unexpected(socket.error());
        }
        return std::make_shared<LocalPushProvider>(LocalPushProvider::tokenFileIn(libraries.front().path()), *socket);
    }
    if (kind == "unifiedpush") {
        UnifiedPushProvider::Options options;
        options.applicationId = configuration.appId;
        options.description = configuration.displayName;
        // A distributor that is not a string is passed over, and the option keeps its default.
        if (auto it = settings.find("unifiedPushDistributor"); it != settings.end() && it->second.asString()) {
            options.distributor = *it->second.asString();
        }
        // Unlike the local provider, which needs the library for its token file, this one is made
        // without a library folder too; stateDirectory then keeps its default.
        auto libraries = FileManager::defaultManager()->urls(SearchPathDirectory::library, SearchPathDomainMask::user);
        if (!libraries.empty()) {
            options.stateDirectory = std::filesystem::path(libraries.front().path()) / "VekShell";
        }
        return std::make_shared<UnifiedPushProvider>(std::move(options));
    }
    // Names are compared exactly, so "Local" ends up here as well.
    return std::unexpected("unknown push provider \"" + kind + "\" (use \"local\" or \"unifiedpush\")");
}

}  // namespace vek
