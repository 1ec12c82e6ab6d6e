/*
 * Links remote notifications to their desktop parts: pushes go from the provider to the
 * notification centre, registration goes to the provider, and the badge number to the launcher
 * entry.
 */
#include "Platform/UserNotifications/Desktop/DesktopRemoteNotificationRegistrar.h"

#include "Platform/UserNotifications/UNUserNotificationCenter.h"

namespace vek {

DesktopRemoteNotificationRegistrar::DesktopRemoteNotificationRegistrar(std::shared_ptr<PushProvider> provider,
                                                                       std::shared_ptr<LauncherEntryBadge> badge)
    : provider_(std::move(provider)), badge_(std::move(badge))
{
    // The handler captures nothing, so it does not depend on this object's lifetime. `provider`
    // must not be null, as it is used at once.
    provider_->setPushHandler(
        [](UNNotification notification) { (void)UNUserNotificationCenter::current().notificationArrived(notification); });
}

void DesktopRemoteNotificationRegistrar::registerForRemoteNotifications()
{
    provider_->registerDevice(postRegistrationOutcome);
}

void DesktopRemoteNotificationRegistrar::unregisterForRemoteNotifications()
{
    provider_->unregisterDevice();
}

void DesktopRemoteNotificationRegistrar::setApplicationIconBadgeNumber(long number)
{
    badge_->setCount(number);
}

}  // namespace vek
