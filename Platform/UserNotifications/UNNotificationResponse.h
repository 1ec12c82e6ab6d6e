#pragma once

#include "Platform/UserNotifications/UNNotification.h"

#include <string>
#include <string_view>

namespace vek {

// The action identifier of a response in which the user opened the notification.
inline constexpr std::string_view UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";
// The action identifier of a response in which the user dismissed it.
inline constexpr std::string_view UNNotificationDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

// The user acted on a notification: opened it, dismissed it, or chose one of
// the application's own actions (identified by the application's identifier).
class UNNotificationResponse {
public:
    UNNotificationResponse(UNNotification notification, std::string actionIdentifier)
        : notification_(std::move(notification)), actionIdentifier_(std::move(actionIdentifier))
    {
    }
    virtual ~UNNotificationResponse() = default;

    [[nodiscard]] const UNNotification& notification() const noexcept { return notification_; }
    [[nodiscard]] const std::string& actionIdentifier() const noexcept { return actionIdentifier_; }

private:
    UNNotification notification_;
    std::string actionIdentifier_;
};

// A response to an action that let the user type text.
class UNTextInputNotificationResponse final : public UNNotificationResponse {
public:
    UNTextInputNotificationResponse(UNNotification notification, std::string actionIdentifier, std::string userText)
        : UNNotificationResponse(std::move(notification), std::move(actionIdentifier)), userText_(std::move(userText))
    {
    }

    [[nodiscard]] const std::string& userText() const noexcept { return userText_; }

private:
    std::string userText_;
};

}  // namespace vek
