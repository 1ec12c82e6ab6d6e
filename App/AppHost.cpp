/*
 * Starts the application loop with the runtime environment installed and the app's delegate
 * classes registered.
 */
#include "App/AppHost.h"

#include "App/AppDelegate.h"
#include "App/SceneDelegate.h"
#include "Platform/UI/UIApplicationMain.h"

namespace vek {

UIClassRegistry appHostClasses()
{
    UIClassRegistry classes;
    // Both classes are referred to by name: AppDelegate in runAppHost below, SceneDelegate in the
    // scene configuration that AppDelegate returns. Leaving one out here would break that lookup.
    classes.registerClass<AppDelegate>();
    classes.registerClass<SceneDelegate>();
    return classes;
}

int runAppHost(int argc, char** argv, std::shared_ptr<const RuntimeEnvironment> runtime,
               std::unique_ptr<UIPlatform> platform, std::shared_ptr<RemoteNotificationRegistrar> registrar)
{
    RuntimeEnvironment::install(std::move(runtime));
    UIApplicationEnvironment environment{std::move(platform), appHostClasses(), std::move(registrar)};
    return UIApplicationMain(argc, argv, std::nullopt, NSStringFromClass<AppDelegate>(), std::move(environment));
}

}  // namespace vek
