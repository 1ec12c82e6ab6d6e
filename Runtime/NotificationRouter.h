#pragma once

#include "Platform/UserNotifications/UNNotificationPresentationOptions.h"

#include <memory>
#include <mutex>

namespace vek {

class UNNotification;
class UNNotificationResponse;

// What the notification centre asks of the application: how to show a
// notification that arrives in front, and what to do with the user's response.
class NotificationHandlerProtocol {
public:
    virtual ~NotificationHandlerProtocol() = default;
    [[nodiscard]] virtual UNNotificationPresentationOptions willPresent(const UNNotification& notification) = 0;
    virtual void didReceive(const UNNotificationResponse& response) = 0;
};

// The bridge's router between the notification centre and the plugin that
// handles push notifications. The slot holds the handler weakly: its plugin
// owns it. The platform's delegate calls `willPresent`/`didReceive` on any thread.
class NotificationRouter {
public:
    void setPushNotificationHandler(std::weak_ptr<NotificationHandlerProtocol> handler);
    [[nodiscard]] std::shared_ptr<NotificationHandlerProtocol> pushNotificationHandler() const;

    // With no handler in the slot, nothing is shown and responses are dropped.
    [[nodiscard]] UNNotificationPresentationOptions willPresent(const UNNotification& notification) const;
    void didReceive(const UNNotificationResponse& response) const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<NotificationHandlerProtocol> pushHandler_;
};

}  // namespace vek
