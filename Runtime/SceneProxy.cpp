/*
 * Forwards what the application host reports about a scene to the observers and, for opened URLs,
 * to the pages shown in that scene's windows. Each public method fills a SceneProxyEvent, posts it
 * to the observers in their given order, and only then delivers the URLs to the pages. A continued
 * user activity stops at the observers.
 */
#include "Runtime/SceneProxy.h"

#include "Platform/UI/UIWindow.h"
#include "Platform/UI/UIWindowScene.h"
#include "Runtime/BridgeViewController.h"
#include "Runtime/RuntimeEnvironment.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vek {
namespace {

// Every URL goes to the page of each of the scene's windows, in URL order
// (the contexts are a set).
void deliverToPages(const std::shared_ptr<UIScene>& scene,
                    const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts)
{
    // A scene that is not a window scene has no windows to deliver to; the observers have been
    // told of it already.
    auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene);
    if (!windowScene || urlContexts.empty()) {
        return;
    }
    std::vector<std::string> urls;
    for (const auto& context : urlContexts) {
        urls.push_back(context->url().absoluteString());
    }
    // The set orders its contexts by pointer, which can differ from run to run; sorting the text
    // makes the order repeatable.
    std::sort(urls.begin(), urls.end());
    for (const auto& window : windowScene->windows()) {
        auto controller = std::dynamic_pointer_cast<BridgeViewController>(window->rootViewController());
        // Windows whose root is another kind of controller, or whose controller has no
        // appEvents(), are passed over without ending the delivery to the rest.
        if (!controller || !controller->appEvents()) {
            continue;
        }
        for (const auto& url : urls) {
            controller->appEvents()->urlOpened(url);
        }
    }
}

}  // namespace

std::shared_ptr<SceneProxy> SceneProxy::shared()
{
    return RuntimeEnvironment::current()->sceneProxy;
}

// URLs that arrive with the connection are delivered just as those opened later.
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
    deliverToPages(scene, options.urlContexts);
}

void SceneProxy::openURLContexts(const std::shared_ptr<UIScene>& scene,
                                 const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts) const
{
    SceneProxyEvent event;
    event.kind = SceneProxyEvent::Kind::openURLContexts;
    event.scene = scene;
    event.urlContexts = urlContexts;
    post(event);
    deliverToPages(scene, urlContexts);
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
    // Observers run on the caller's stack, so a slow one delays the others and the pages.
    for (const auto& observer : observers_) {
        observer(event);
    }
}

}  // namespace vek
