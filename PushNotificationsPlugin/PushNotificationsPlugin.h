#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "PushNotificationsPlugin/PushNotificationsHandler.h"
#include "vekshell/Plugin.h"

#include <atomic>
#include <memory>
#include <string>

namespace vek {

// Failures of the push plugin; the case's position is the error's code.
enum class PushNotificationError {
    tokenParsingFailed,
    tokenRegistrationFailed,
};

// The platform's generic error for a case: domain
// "PushNotificationsPlugin.PushNotificationError", the case's code, and the
// generic description that names both.
[[nodiscard]] Error makeError(PushNotificationError error);

// The "PushNotifications" plugin: registration for remote notifications and
// the device token, notification permission, foreground presentation and
// actions (through its handler), and the delivered notifications.
//
// The plugin never hears the platform's registration callbacks itself: it asks
// the application to register and learns the outcome from the two
// registration notifications on the default notification centre.
class PushNotificationsPlugin : public Plugin {
public:
    PushNotificationsPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName);
    PushNotificationsPlugin();
    ~PushNotificationsPlugin() override;

    // Puts the handler into the bridge's router (when there is a bridge),
    // points it back at this plugin and observes both registration notifications.
    void load() override;

    // The page's "register": asks the application to register on the main
    // queue and resolves at once; the outcome comes later as an event.
    void registerDevice(const PluginCallPtr& call);
    // The page's "unregister": resolves on the main queue once the
    // application has unregistered.
    void unregisterDevice(const PluginCallPtr& call);
    void requestPermissions(const PluginCallPtr& call) override;
    void checkPermissions(const PluginCallPtr& call) override;
    void getDeliveredNotifications(const PluginCallPtr& call);
    void removeDeliveredNotifications(const PluginCallPtr& call);
    void removeAllDeliveredNotifications(const PluginCallPtr& call);
    void createChannel(const PluginCallPtr& call);
    void deleteChannel(const PluginCallPtr& call);
    void listChannels(const PluginCallPtr& call);

    // Observers of the registration notifications; they run on the posting thread.
    void didRegisterForRemoteNotificationsWithDeviceToken(const Notification& notification);
    void didFailToRegisterForRemoteNotificationsWithError(const Notification& notification);

    [[nodiscard]] const std::shared_ptr<PushNotificationsHandler>& notificationDelegateHandler() const noexcept
    {
        return notificationDelegateHandler_;
    }

    // Where the refusal of the delivered-notification methods sends the
    // reader: the plugin's "documentationURL" setting, or the default below.
    static constexpr const char* defaultDocumentationURL = "https://vekshell.example/docs/push-notifications";
    [[nodiscard]] std::string registrationGuardMessage() const;

private:
    void exportMethods();
    // Refuses the call while no registration notification has arrived.
    [[nodiscard]] bool passesRegistrationGuard(const PluginCallPtr& call) const;
    void unavailableOnThisPlatform(const PluginCallPtr& call);

    std::shared_ptr<PushNotificationsHandler> notificationDelegateHandler_;
    // Written by the observers on the posting thread, read by the delivered-
    // notification methods on the plugin's queue; only goes from false to true.
    std::atomic<bool> appDelegateRegistrationCalled_{false};
};

// The identity every PushNotificationsPlugin is made with.
[[nodiscard]] PluginIdentity pushNotificationsPluginIdentity();

}  // namespace vek
