#pragma once

#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UI/UIClassRegistry.h"
#include "Platform/UI/UIPlatform.h"
#include "Runtime/RuntimeEnvironment.h"

#include <memory>

namespace vek {

// The classes the application loop makes by name: AppDelegate and SceneDelegate.
[[nodiscard]] UIClassRegistry appHostClasses();

// Installs the runtime environment, then runs the application loop on
// `platform` with AppDelegate as the application delegate, as main does.
// Returns 0 when the loop returns normally.
int runAppHost(int argc, char** argv, std::shared_ptr<const RuntimeEnvironment> runtime,
               std::unique_ptr<UIPlatform> platform, std::shared_ptr<RemoteNotificationRegistrar> registrar = nullptr);

}  // namespace vek
