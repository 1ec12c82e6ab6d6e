#pragma once

#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UserNotifications/Desktop/LauncherEntryBadge.h"
#include "Platform/UserNotifications/PushProvider.h"

#include <memory>

namespace vek {

// Registration for remote notifications on the desktop: the push provider
// answers, and its answer is posted on the default notification centre; its
// pushes arrive at the notification centre. The icon badge is the launcher
// entry's count. Main queue.
class DesktopRemoteNotificationRegistrar final : public RemoteNotificationRegistrar {
public:
    DesktopRemoteNotificationRegistrar(std::shared_ptr<PushProvider> provider, std::shared_ptr<LauncherEntryBadge> badge);

    void registerForRemoteNotifications() override;
    void unregisterForRemoteNotifications() override;
    void setApplicationIconBadgeNumber(long number) override;

private:
    std::shared_ptr<PushProvider> provider_;
    std::shared_ptr<LauncherEntryBadge> badge_;
};

}  // namespace vek
