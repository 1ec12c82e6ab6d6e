#include "App/SceneDelegate.h"

#include "Platform/UI/UIWindowScene.h"
#include "Runtime/BridgeViewController.h"
#include "Runtime/SceneProxy.h"

namespace vek {

void SceneDelegate::sceneWillConnect(const std::shared_ptr<UIScene>& scene,
                                     const std::shared_ptr<UISceneSession>& session,
                                     const UISceneConnectionOptions& options)
{
    auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene);
    if (!windowScene) {
        return;
    }
    window_ = std::make_shared<UIWindow>(windowScene);
    window_->setRootViewController(std::make_shared<BridgeViewController>());
    window_->makeKeyAndVisible();
    // Only now, with the bridge view controller the root of a key, visible
    // window, does the runtime hear of the scene: as it was received.
    SceneProxy::shared()->sceneWillConnect(scene, session, options);
}

void SceneDelegate::sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                                         const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts)
{
    SceneProxy::shared()->openURLContexts(scene, urlContexts);
}

void SceneDelegate::sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                              const std::shared_ptr<NSUserActivity>& userActivity)
{
    SceneProxy::shared()->continueUserActivity(scene, userActivity);
}

}  // namespace vek
