/*
 * Answers the application loop's delegate calls: it accepts the launch, does nothing on the life
 * cycle events and gives each connecting scene a configuration that leads to SceneDelegate.
 */
#include "App/AppDelegate.h"

#include "App/SceneDelegate.h"
#include "Platform/UI/UIClassRegistry.h"

namespace vek {

bool AppDelegate::didFinishLaunching(UIApplication&, const UIApplicationLaunchOptions&)
{
    return true;
}

void AppDelegate::applicationWillResignActive(UIApplication&) {}

void AppDelegate::applicationDidEnterBackground(UIApplication&) {}

void AppDelegate::applicationWillEnterForeground(UIApplication&) {}

void AppDelegate::applicationDidBecomeActive(UIApplication&) {}

void AppDelegate::applicationWillTerminate(UIApplication&) {}

std::shared_ptr<UISceneConfiguration> AppDelegate::configurationForConnecting(
    UIApplication&, const std::shared_ptr<UISceneSession>& session, const UISceneConnectionOptions&)
{
    auto configuration = std::make_shared<UISceneConfiguration>(sceneConfigurationName, session->role());
    // The delegate is given by class name, so SceneDelegate has to be registered, as
    // appHostClasses does.
    configuration->setDelegateClass(NSStringFromClass<SceneDelegate>());
    return configuration;
}

}  // namespace vek
