#pragma once

#include "Platform/UserNotifications/UNNotificationContent.h"

#include <string>

namespace vek {

// A notification as it was asked for: an identifier and its content.
class UNNotificationRequest {
public:
    UNNotificationRequest() = default;
    UNNotificationRequest(std::string identifier, UNNotificationContent content)
        : identifier_(std::move(identifier)), content_(std::move(content))
    {
    }

    [[nodiscard]] const std::string& identifier() const noexcept { return identifier_; }
    [[nodiscard]] const UNNotificationContent& content() const noexcept { return content_; }

private:
    std::string identifier_;
    UNNotificationContent content_;
};

}  // namespace vek
