/*
 * Couples a request with its arrival time in a value that has no setters.
 */
#pragma once

#include "Platform/UserNotifications/UNNotificationRequest.h"

#include <chrono>

namespace vek {

// A notification that arrived: its request and when it arrived.
class UNNotification {
public:
    // Has an empty request and the clock's epoch as its date, not the current time.
    UNNotification() = default;
    // The default date is evaluated per call, so it is the moment of construction.
    explicit UNNotification(UNNotificationRequest request,
                            std::chrono::system_clock::time_point date = std::chrono::system_clock::now())
        : request_(std::move(request)), date_(date)
    {
    }

    [[nodiscard]] const UNNotificationRequest& request() const noexcept { return request_; }
    [[nodiscard]] std::chrono::system_clock::time_point date() const noexcept { return date_; }

private:
    UNNotificationRequest request_;
    std::chrono::system_clock::time_point date_{};
};

}  // namespace vek
