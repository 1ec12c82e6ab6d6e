#pragma once

#include "Platform/UserNotifications/UNNotificationPresentationOptions.h"

#include <memory>

namespace vek {

class UNNotification;
class UNNotificationResponse;

// Decides for the notification centre how a notification that arrives while
// the application is in front is shown, and receives the user's responses.
// Called on the main queue.
class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;
    [[nodiscard]] virtual UNNotificationPresentationOptions willPresent(const UNNotification& notification) = 0;
    virtual void didReceive(const UNNotificationResponse& response) = 0;
};

// A delegate that forwards to any object with the same two operations (the
// runtime's notification router), held weakly: once the target is gone,
// nothing is shown in front and responses are dropped.
template <class Target>
class UNForwardingDelegate final : public UNUserNotificationCenterDelegate {
public:
    explicit UNForwardingDelegate(std::weak_ptr<Target> target) : target_(std::move(target)) {}

    [[nodiscard]] UNNotificationPresentationOptions willPresent(const UNNotification& notification) override
    {
        auto target = target_.lock();
        return target ? target->willPresent(notification) : UNNotificationPresentationOption::none;
    }

    void didReceive(const UNNotificationResponse& response) override
    {
        if (auto target = target_.lock()) {
            target->didReceive(response);
        }
    }

private:
    std::weak_ptr<Target> target_;
};

}  // namespace vek
