#include "Runtime/SceneProxy.h"

#include "Runtime/RuntimeEnvironment.h"

namespace vek {

std::shared_ptr<SceneProxy> SceneProxy::shared()
{
    return RuntimeEnvironment::current()->sceneProxy;
}

void SceneProxy::sceneWillConnect(const std::shared_ptr<UIScene>& scene,
                                  const std::shared_ptr<UISceneSession>& session,
                                  const UISceneConnectionOptions& options) const
{
    SceneProxyEvent event;
    event.kind = SceneProxyEvent::Kind::connect;
    event.scene = scene;
    event.session = session;
    event.options = options;
    post(event);
}

void SceneProxy::openURLContexts(const std::shared_ptr<UIScene>& scene,
                                 const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts) const
{
    SceneProxyEvent event;
    event.kind = SceneProxyEvent::Kind::openURLContexts;
    event.scene = scene;
    event.urlContexts = urlContexts;
    post(event);
}

void SceneProxy::continueUserActivity(const std::shared_ptr<UIScene>& scene,
                                      const std::shared_ptr<NSUserActivity>& userActivity) const
{
    SceneProxyEvent event;
    event.kind = SceneProxyEvent::Kind::continueUserActivity;
    event.scene = scene;
    event.userActivity = userActivity;
    post(event);
}

void SceneProxy::post(const SceneProxyEvent& event) const
{
    for (const auto& observer : observers_) {
        observer(event);
    }
}

}  // namespace vek
