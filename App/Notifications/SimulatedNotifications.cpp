/*
 * Sets the notification centre up with a simulated backend and returns a registrar on the same
 * channel, with a push provider behind it only when one was named.
 */
#include "App/Notifications/SimulatedNotifications.h"

#include "App/Notifications/PushSetup.h"
#include "Platform/UserNotifications/Simulated/SimulatedNotificationBackend.h"
#include "Platform/UserNotifications/Simulated/SimulatedRemoteNotificationRegistrar.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

namespace vek {

std::expected<std::shared_ptr<RemoteNotificationRegistrar>, std::string> installSimulatedNotifications(
    SimulatorChannel& channel, const InstanceConfiguration& configuration, const std::optional<std::string>& pushProvider)
{
    // Stays null without the option; the configuration's own pushProvider setting is not consulted
    // then.
    std::shared_ptr<PushProvider> provider;
    if (pushProvider) {
        auto made = makePushProvider(configuration, pushProvider);
        if (!made) {
            return std::unexpected(made.error());
        }
        provider = std::move(*made);
    }
    // Done after the provider is made, so that a bad provider name leaves the centre unconfigured.
    if (!UNUserNotificationCenter::configure(std::make_shared<SimulatedNotificationBackend>(channel))) {
        return std::unexpected("the notification centre was set up already");
    }
    return std::make_shared<SimulatedRemoteNotificationRegistrar>(channel, std::move(provider));
}

}  // namespace vek
