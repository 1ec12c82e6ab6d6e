#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/UserNotifications/UNAuthorizationOptions.h"
#include "Platform/UserNotifications/UNNotification.h"
#include "Platform/UserNotifications/UNNotificationPresentationOptions.h"
#include "Platform/UserNotifications/UNNotificationSettings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// The system side of the notification centre: the simulated one, or the
// desktop's notification service. Requests come from any thread; a backend
// calls the completions on a thread of its own choosing. The simulated and
// desktop backends call them later, on the main queue, never before the
// request has returned; the detached one (no system at all) at once.
class UNNotificationBackend {
public:
    using AuthorizationCompletion = std::function<void(bool granted, std::optional<Error> error)>;
    using SettingsCompletion = std::function<void(UNNotificationSettings settings)>;
    using DeliveredCompletion = std::function<void(std::vector<UNNotification> notifications)>;

    virtual ~UNNotificationBackend() = default;

    virtual void requestAuthorization(UNAuthorizationOptions options, AuthorizationCompletion completion) = 0;
    virtual void getNotificationSettings(SettingsCompletion completion) = 0;
    // The notifications the system shows for the application, oldest first.
    virtual void getDeliveredNotifications(DeliveredCompletion completion) = 0;
    virtual void removeDeliveredNotifications(std::vector<std::string> identifiers) = 0;
    virtual void removeAllDeliveredNotifications() = 0;

    // Main queue. Whether a window of the application is in front: a
    // notification that arrives then is shown as the centre's delegate decides.
    [[nodiscard]] virtual bool applicationIsInFront() const = 0;
    // Main queue. Shows an arrived notification with `options`; with none of
    // banner, list or alert it is not shown and not delivered.
    virtual void present(const UNNotification& notification, UNNotificationPresentationOptions options) = 0;
};

}  // namespace vek
