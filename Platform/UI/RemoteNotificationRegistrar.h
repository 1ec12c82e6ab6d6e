#pragma once

namespace vek {

// The application object's link to remote-notification registration and the
// icon badge. The push backends implement it (the simulated one, and the
// desktop one with its push provider and launcher-entry badge); the outcome of
// a registration is posted later on the default notification centre.
class RemoteNotificationRegistrar {
public:
    virtual ~RemoteNotificationRegistrar() = default;
    virtual void registerForRemoteNotifications() = 0;
    virtual void unregisterForRemoteNotifications() = 0;
    virtual void setApplicationIconBadgeNumber(long number) = 0;
};

}  // namespace vek
