/*
 * Keeps the pointer to the current application, connects scenes, and relays requests to delegates
 * and to the registrar. A scene is set up in connectSceneSession in a fixed order: session,
 * configuration, notice to the platform, scene, scene delegate, then sceneWillConnect. Later URL
 * and activity requests go straight to the delegate attached there. The application delegate, the
 * scene delegate and the registrar may each be absent, so every use checks for null first.
 */
#include "Platform/UI/UIApplication.h"

#include "Platform/UI/UISceneDelegate.h"
#include "Platform/UI/UIWindowScene.h"

namespace vek {
namespace {

// The application of the running loop. Set and cleared on the main queue only,
// by UIApplicationMain (and by tests through SharedScope).
UIApplication* sharedApplication = nullptr;

}  // namespace

UIApplication::UIApplication(UIPlatform& platform, UIClassRegistry classes,
                             std::shared_ptr<RemoteNotificationRegistrar> registrar)
    : platform_(platform), classes_(std::move(classes)), registrar_(std::move(registrar))
{
}

UIApplication::~UIApplication() = default;

UIApplication* UIApplication::shared() noexcept
{
    return sharedApplication;
}

UIApplication::SharedScope::SharedScope(UIApplication& application) : previous_(sharedApplication)
{
    sharedApplication = &application;
}

UIApplication::SharedScope::~SharedScope()
{
    // Putting back the saved pointer rather than null lets scopes nest, as long as they end in the
    // reverse order of their creation.
    sharedApplication = previous_;
}

bool UIApplication::finishLaunching()
{
    // With no delegate the launch counts as successful.
    return delegate_ ? delegate_->didFinishLaunching(*this, {}) : true;
}

void UIApplication::terminate()
{
    if (delegate_) {
        delegate_->applicationWillTerminate(*this);
    }
}

std::shared_ptr<UIScene> UIApplication::connectSceneSession(const std::string& role, UISceneKind kind,
                                                            UISceneConnectionOptions options)
{
    // The counter only goes up, so one application names its sessions session-1, session-2 and so
    // on without repeats.
    auto session = std::make_shared<UISceneSession>("session-" + std::to_string(nextSession_++), role);
    auto configuration = delegate_ ? delegate_->configurationForConnecting(*this, session, options) : nullptr;
    // Covers both a missing application delegate and one that returned null; the code below
    // dereferences the configuration.
    if (!configuration) {
        configuration = std::make_shared<UISceneConfiguration>(std::nullopt, role);
    }
    session->setConfiguration(configuration);
    // At this point the session has its configuration but no scene, so session->scene() is still
    // null for the platform.
    platform_.sceneConfigured(*session);

    std::shared_ptr<UIScene> scene = kind == UISceneKind::window ? std::make_shared<UIWindowScene>(session)
                                                                 : std::make_shared<UIScene>(session);
    session->setScene(scene);
    if (const auto& className = configuration->delegateClass()) {
        // A name that is no scene delegate leaves the scene without one, as a
        // configuration without a delegate class does.
        scene->setDelegate(std::dynamic_pointer_cast<UISceneDelegate>(classes_.make(*className)));
    }
    // Added before the delegate runs, so sceneWillConnect already finds the scene in
    // connectedScenes(). This list also keeps the scene alive, since the session refers to it only
    // weakly.
    scenes_.push_back(scene);
    if (const auto& delegate = scene->delegate()) {
        delegate->sceneWillConnect(scene, session, options);
    }
    return scene;
}

void UIApplication::openURLContexts(const std::shared_ptr<UIScene>& scene,
                                    std::set<std::shared_ptr<UIOpenURLContext>> contexts)
{
    // A null scene, or one that connected without a delegate, drops the request silently.
    if (scene && scene->delegate()) {
        scene->delegate()->sceneOpenURLContexts(scene, contexts);
    }
}

void UIApplication::continueUserActivity(const std::shared_ptr<UIScene>& scene,
                                         std::shared_ptr<NSUserActivity> activity)
{
    if (scene && scene->delegate()) {
        scene->delegate()->sceneContinueUserActivity(scene, activity);
    }
}

void UIApplication::registerForRemoteNotifications()
{
    if (registrar_) {
        registrar_->registerForRemoteNotifications();
    }
}

void UIApplication::unregisterForRemoteNotifications()
{
    if (registrar_) {
        registrar_->unregisterForRemoteNotifications();
    }
}

void UIApplication::setApplicationIconBadgeNumber(long number)
{
    badge_ = number;
    if (registrar_) {
        registrar_->setApplicationIconBadgeNumber(number);
    }
}

}  // namespace vek
