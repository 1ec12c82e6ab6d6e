#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/UserNotifications/UNNotificationRequest.h"
#include "Platform/UserNotifications/UNNotificationSettings.h"
#include "Runtime/NotificationRouter.h"
#include "vekshell/Plugin.h"

#include <functional>
#include <memory>
#include <optional>

namespace vek {

// The push plugin's delegate for the notification centre, installed in the
// bridge's notification router by the plugin's load hook. It reports arriving
// notifications and the user's actions to the page, decides the foreground
// presentation from the plugin's "presentationOptions" setting, and wraps the
// centre's permission requests.
//
// It holds its plugin weakly and reads it afresh at each use, so it never
// keeps the plugin alive and does nothing that needs the plugin once it is gone.
class PushNotificationsHandler : public NotificationHandlerProtocol {
public:
    using PermissionCompletion = std::function<void(bool granted, std::optional<Error> error)>;
    using StatusCompletion = std::function<void(UNAuthorizationStatus status)>;

    PushNotificationsHandler() = default;

    [[nodiscard]] virtual std::shared_ptr<Plugin> plugin() const { return plugin_.lock(); }
    virtual void setPlugin(std::weak_ptr<Plugin> plugin) { plugin_ = std::move(plugin); }

    // Asks for alert, sound and badge; the centre's answer goes to `completion`
    // unchanged, on the thread the centre calls back on. Without a completion
    // the request is still made.
    virtual void requestPermissions(PermissionCompletion completion);
    // The authorization status of the application's notification settings.
    virtual void checkPermissions(StatusCompletion completion);

    // Reports the notification as "pushNotificationReceived" (also when it ends
    // up not shown), then returns the options configured in "presentationOptions".
    [[nodiscard]] UNNotificationPresentationOptions willPresent(const UNNotification& notification) override;
    // Reports the response as "pushNotificationActionPerformed", retained until
    // the page listens.
    void didReceive(const UNNotificationResponse& response) override;

    // The notification's JS object: {"id", "title", "subtitle", "badge", "body",
    // "data"}, all six always present; "badge" is 1 when the content has none.
    [[nodiscard]] virtual JSObject makeNotificationRequestJSObject(const UNNotificationRequest& request) const;

private:
    std::weak_ptr<Plugin> plugin_;
};

// The options a "presentationOptions" setting stands for. No array, or an
// array with any element that is not a string, gives none at all; an
// unrecognised string is reported on standard output and skipped.
[[nodiscard]] UNNotificationPresentationOptions presentationOptionsFromSetting(const std::optional<JSArray>& setting);

}  // namespace vek
