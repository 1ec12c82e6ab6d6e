#pragma once

#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UserNotifications/PushProvider.h"

#include <memory>

namespace vek {

// Remote-notification registration and the icon badge in the simulator.
// Requests are reported as "remoteNotifications.register",
// "remoteNotifications.unregister" and "badge.set" lines. The outcome of a
// registration is what the driver says with "remote.registered" or
// "remote.registrationFailed", posted on the default notification centre; with
// a push provider (`--push-provider local`) the provider answers instead and
// its pushes arrive at the notification centre.
class SimulatedRemoteNotificationRegistrar final : public RemoteNotificationRegistrar {
public:
    // Registers the two actions on `channel`, which must outlive the registrar.
    SimulatedRemoteNotificationRegistrar(SimulatorChannel& channel, std::shared_ptr<PushProvider> provider = nullptr);

    void registerForRemoteNotifications() override;
    void unregisterForRemoteNotifications() override;
    void setApplicationIconBadgeNumber(long number) override;

private:
    SimulatorChannel& channel_;
    std::shared_ptr<PushProvider> provider_;
};

}  // namespace vek
