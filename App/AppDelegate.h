#pragma once

#include "Platform/UI/UIApplicationDelegate.h"
#include "Platform/UI/UIResponder.h"
#include "Platform/UI/UIWindow.h"

#include <memory>

namespace vek {

// The application's delegate: every scene session is served by
// "Default Configuration" with SceneDelegate; everything else is left to the
// runtime. `window` is never set here.
class AppDelegate final : public UIResponder, public UIApplicationDelegate {
public:
    static constexpr const char* className = "AppDelegate";
    static constexpr const char* sceneConfigurationName = "Default Configuration";

    AppDelegate() = default;

    [[nodiscard]] std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) override { window_ = std::move(window); }

    // Ignores the launch options; returns true.
    bool didFinishLaunching(UIApplication& application, const UIApplicationLaunchOptions& launchOptions) override;
    void applicationWillResignActive(UIApplication& application) override;
    void applicationDidEnterBackground(UIApplication& application) override;
    void applicationWillEnterForeground(UIApplication& application) override;
    void applicationDidBecomeActive(UIApplication& application) override;
    void applicationWillTerminate(UIApplication& application) override;

    // "Default Configuration" with the session's own role and SceneDelegate as
    // delegate class; the options are not read.
    [[nodiscard]] std::shared_ptr<UISceneConfiguration> configurationForConnecting(
        UIApplication& application, const std::shared_ptr<UISceneSession>& session,
        const UISceneConnectionOptions& options) override;

private:
    std::shared_ptr<UIWindow> window_;
};

}  // namespace vek
