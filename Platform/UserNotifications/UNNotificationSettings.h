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

// The application's notification settings, as the notification centre reports them.
struct UNNotificationSettings {
    UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;
};

}  // namespace vek
