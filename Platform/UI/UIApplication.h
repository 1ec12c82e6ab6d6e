#pragma once

#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UI/UIApplicationDelegate.h"
#include "Platform/UI/UIClassRegistry.h"
#include "Platform/UI/UIPlatform.h"
#include "Platform/UI/UIResponder.h"
#include "Platform/UI/UIScene.h"
#include "Platform/UI/UISceneConnectionOptions.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vek {

// Which kind of scene a session connects: one that shows windows, or another.
enum class UISceneKind { window, other };

// The application object: its delegate, its connected scenes, the platform
// backend it runs on, and the registrar behind remote-notification registration
// and the icon badge. It lives on the main queue; nothing here is thread-safe.
//
// While UIApplicationMain runs, that application is the process's shared one
// (`shared()`); tests install their own with `SharedScope`.
class UIApplication : public UIResponder {
public:
    UIApplication(UIPlatform& platform, UIClassRegistry classes,
                  std::shared_ptr<RemoteNotificationRegistrar> registrar = nullptr);
    ~UIApplication() override;

    // The shared application, or null outside UIApplicationMain (and SharedScope).
    [[nodiscard]] static UIApplication* shared() noexcept;

    // Makes `application` the shared one until the scope ends.
    class SharedScope {
    public:
        explicit SharedScope(UIApplication& application);
        ~SharedScope();
        SharedScope(const SharedScope&) = delete;
        SharedScope& operator=(const SharedScope&) = delete;

    private:
        UIApplication* previous_;
    };

    [[nodiscard]] UIPlatform& platform() const noexcept { return platform_; }
    [[nodiscard]] UIUserInterfaceIdiom userInterfaceIdiom() const { return platform_.idiom(); }
    [[nodiscard]] const UIClassRegistry& classes() const noexcept { return classes_; }

    [[nodiscard]] const std::shared_ptr<UIApplicationDelegate>& delegate() const noexcept { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    // Launch: the delegate's didFinishLaunching, with no launch options.
    bool finishLaunching();
    // End: the delegate's applicationWillTerminate.
    void terminate();

    // A scene session of `role` connects. The delegate chooses its
    // configuration; the platform hears of it (sceneConfigured); a scene of
    // `kind` is made with a new instance of the configuration's delegate class,
    // when that names a registered scene delegate; then the delegate's
    // sceneWillConnect runs. Returns the connected scene.
    std::shared_ptr<UIScene> connectSceneSession(const std::string& role, UISceneKind kind,
                                                 UISceneConnectionOptions options = {});

    // The system asks a connected scene to open URLs / continue an activity:
    // handed to the scene's delegate as they are.
    void openURLContexts(const std::shared_ptr<UIScene>& scene, std::set<std::shared_ptr<UIOpenURLContext>> contexts);
    void continueUserActivity(const std::shared_ptr<UIScene>& scene, std::shared_ptr<NSUserActivity> activity);

    // Connected scenes, in the order they connected.
    [[nodiscard]] const std::vector<std::shared_ptr<UIScene>>& connectedScenes() const noexcept { return scenes_; }

    // Forwarded to the registrar; without one they do nothing (the badge is still kept).
    void registerForRemoteNotifications();
    void unregisterForRemoteNotifications();
    void setApplicationIconBadgeNumber(long number);
    [[nodiscard]] long applicationIconBadgeNumber() const noexcept { return badge_; }

    [[nodiscard]] const std::shared_ptr<RemoteNotificationRegistrar>& remoteNotificationRegistrar() const noexcept
    {
        return registrar_;
    }

private:
    UIPlatform& platform_;
    UIClassRegistry classes_;
    std::shared_ptr<RemoteNotificationRegistrar> registrar_;
    std::shared_ptr<UIApplicationDelegate> delegate_;
    std::vector<std::shared_ptr<UIScene>> scenes_;
    long badge_ = 0;
    int nextSession_ = 1;
};

}  // namespace vek
