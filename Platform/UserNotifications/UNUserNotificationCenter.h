#pragma once

#include "Platform/UserNotifications/UNNotificationBackend.h"
#include "Platform/UserNotifications/UNNotificationResponse.h"
#include "Platform/UserNotifications/UNUserNotificationCenterDelegate.h"

#include <memory>
#include <mutex>

namespace vek {

// The application's notification centre: permission, settings, delivered
// notifications, and the path of arriving notifications and responses through
// its delegate. A front over the backend installed at start-up.
//
// `current()` is process-wide. Main calls `configure` once, before other
// threads start; the backend never changes afterwards. The delegate may be
// replaced at any time (each new bridge makes its router the delegate); it is
// held strongly, and forwarding delegates hold their targets weakly.
class UNUserNotificationCenter {
public:
    // Shown in place of the delegate's choice when the application is not in front.
    static constexpr UNNotificationPresentationOptions backgroundPresentation =
        UNNotificationPresentationOption::banner | UNNotificationPresentationOption::list |
        UNNotificationPresentationOption::badge | UNNotificationPresentationOption::sound;

    explicit UNUserNotificationCenter(std::shared_ptr<UNNotificationBackend> backend);

    [[nodiscard]] static UNUserNotificationCenter& current();
    // Installs the backend of `current()`; false (and no change) once
    // `current()` was used or configured. Unconfigured, the centre answers
    // every request at once as if nothing was allowed or delivered.
    static bool configure(std::shared_ptr<UNNotificationBackend> backend);

    void setDelegate(std::shared_ptr<UNUserNotificationCenterDelegate> delegate);
    [[nodiscard]] std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;

    void requestAuthorization(UNAuthorizationOptions options, UNNotificationBackend::AuthorizationCompletion completion);
    void getNotificationSettings(UNNotificationBackend::SettingsCompletion completion);
    void getDeliveredNotifications(UNNotificationBackend::DeliveredCompletion completion);
    void removeDeliveredNotifications(std::vector<std::string> identifiers);
    void removeAllDeliveredNotifications();

    // Main queue; called by backends and push providers. An arriving
    // notification, shown as the delegate decides while the application is in
    // front, else with `backgroundPresentation`. Returns the options used.
    UNNotificationPresentationOptions notificationArrived(const UNNotification& notification);
    // Main queue: the user acted on a notification.
    void responseReceived(const UNNotificationResponse& response);

    [[nodiscard]] UNNotificationBackend& backend() const noexcept { return *backend_; }

private:
    std::shared_ptr<UNNotificationBackend> backend_;
    mutable std::mutex mutex_;
    std::shared_ptr<UNUserNotificationCenterDelegate> delegate_;
};

}  // namespace vek
