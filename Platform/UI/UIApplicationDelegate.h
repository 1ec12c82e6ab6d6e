#pragma once

#include "Platform/UI/UISceneConfiguration.h"
#include "Platform/UI/UISceneConnectionOptions.h"
#include "Platform/UI/UISceneSession.h"

#include <map>
#include <memory>
#include <string>

namespace vek {

class UIApplication;
class UIWindow;

// Launch options, by key; this system passes none.
using UIApplicationLaunchOptions = std::map<std::string, std::string>;

// What the application loop tells the application's delegate. Every method has
// a default (do nothing; launch succeeds; a session gets an unnamed
// configuration of its own role with no delegate class), so a delegate
// implements only what it serves. All calls arrive on the main queue.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    [[nodiscard]] virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow> window) { (void)window; }

    virtual bool didFinishLaunching(UIApplication& application, const UIApplicationLaunchOptions& launchOptions)
    {
        (void)application, (void)launchOptions;
        return true;
    }
    virtual void applicationWillResignActive(UIApplication& application) { (void)application; }
    virtual void applicationDidEnterBackground(UIApplication& application) { (void)application; }
    virtual void applicationWillEnterForeground(UIApplication& application) { (void)application; }
    virtual void applicationDidBecomeActive(UIApplication& application) { (void)application; }
    virtual void applicationWillTerminate(UIApplication& application) { (void)application; }

    // The configuration that serves a connecting scene session.
    [[nodiscard]] virtual std::shared_ptr<UISceneConfiguration> configurationForConnecting(
        UIApplication& application, const std::shared_ptr<UISceneSession>& session,
        const UISceneConnectionOptions& options)
    {
        (void)application, (void)options;
        return std::make_shared<UISceneConfiguration>(std::nullopt, session->role());
    }
};

}  // namespace vek
