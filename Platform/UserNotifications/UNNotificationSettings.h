#pragma once

namespace vek {

// Whether the application may show notifications. Stored values outside the
// named ones can reach callers (a settings file of a later version), so code
// that maps a status must handle any value.
enum class UNAuthorizationStatus : long {
    notDetermined = 0,
    denied = 1,
    authorized = 2,
    provisional = 3,
    ephemeral = 4,
};

// Whether a status lets notifications be shown: authorized, provisional and
// ephemeral do; not determined, denied and unknown values do not.
[[nodiscard]] constexpr bool grantsNotifications(UNAuthorizationStatus status) noexcept
{
    return status == UNAuthorizationStatus::authorized || status == UNAuthorizationStatus::provisional
        || status == UNAuthorizationStatus::ephemeral;
}

// The application's notification settings, as the notification centre reports them.
struct UNNotificationSettings {
    UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;
};

}  // namespace vek
