#pragma once

#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Runtime/InstanceConfiguration.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace vek {

// Sets the simulator's notification platform up, once, from main: the
// notification centre's simulated backend, and the registrar the application
// object is made with. `pushProvider` is the --push-provider option: none
// (the driver answers registrations), or a provider's name ("local").
[[nodiscard]] std::expected<std::shared_ptr<RemoteNotificationRegistrar>, std::string> installSimulatedNotifications(
    SimulatorChannel& channel, const InstanceConfiguration& configuration, const std::optional<std::string>& pushProvider);

}  // namespace vek
