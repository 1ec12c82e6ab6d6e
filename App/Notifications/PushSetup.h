#pragma once

#include "Platform/UserNotifications/PushProvider.h"
#include "Runtime/InstanceConfiguration.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace vek {

// The push provider a configuration names: `override` (the command line's
// --push-provider) or else the PushNotifications plugin's "pushProvider"
// setting; "local" (the default) or "unifiedpush". The file manager must be
// configured already: the local provider keeps its token in the library.
[[nodiscard]] std::expected<std::shared_ptr<PushProvider>, std::string> makePushProvider(
    const InstanceConfiguration& configuration, const std::optional<std::string>& override);

// Where pushes for `appId` go, worked out as the running application does
// (the fallback folder is the application's private temporary folder).
[[nodiscard]] std::expected<std::filesystem::path, std::string> pushSocketPathForApp(const std::string& appId);

}  // namespace vek
