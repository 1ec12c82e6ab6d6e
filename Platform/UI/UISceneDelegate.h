#pragma once

#include "Platform/UI/NSUserActivity.h"
#include "Platform/UI/UIOpenURLContext.h"
#include "Platform/UI/UISceneConnectionOptions.h"
#include "Platform/UI/UISceneSession.h"

#include <memory>
#include <set>

namespace vek {

class UIScene;

// What the application loop tells a scene's delegate. Every method has an
// empty default, so a delegate implements only what it serves. All calls
// arrive on the main queue.
class UISceneDelegate {
public:
    virtual ~UISceneDelegate() = default;

    // The scene is about to connect for `session`.
    virtual void sceneWillConnect(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
                                  const UISceneConnectionOptions& options)
    {
        (void)scene, (void)session, (void)options;
    }

    // The system asks the scene to open URLs.
    virtual void sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                                      const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts)
    {
        (void)scene, (void)urlContexts;
    }

    // The user continues an activity in the scene.
    virtual void sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                           const std::shared_ptr<NSUserActivity>& userActivity)
    {
        (void)scene, (void)userActivity;
    }
};

}  // namespace vek
