#pragma once

#include "Platform/UI/NSUserActivity.h"
#include "Platform/UI/UIOpenURLContext.h"
#include "Platform/UI/UIScene.h"
#include "Platform/UI/UISceneConnectionOptions.h"
#include "Platform/UI/UISceneSession.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vek {

// One thing the application host handed the runtime, exactly as it was
// received: the scene (as the platform passed it, not cast), and the session
// and options, URL contexts or user activity that came with it.
struct SceneProxyEvent {
    enum class Kind { connect, openURLContexts, continueUserActivity };

    Kind kind = Kind::connect;
    std::shared_ptr<UIScene> scene;
    std::shared_ptr<UISceneSession> session;  // connect
    UISceneConnectionOptions options;  // connect
    std::set<std::shared_ptr<UIOpenURLContext>> urlContexts;  // openURLContexts
    std::shared_ptr<NSUserActivity> userActivity;  // continueUserActivity
};

// The runtime's shared scene proxy: where the application host forwards scene
// connections, URL openings and continued user activities. It keeps nothing:
// each event goes, unchanged, to the observers it was made with (the simulator
// prints them, the window logs them), and the URLs opened, at connection or
// later, go to the pages of the scene's bridge view controllers as "urlOpen"
// events. Called on the main queue.
class SceneProxy {
public:
    using Observer = std::function<void(const SceneProxyEvent& event)>;

    explicit SceneProxy(std::vector<Observer> observers = {}) : observers_(std::move(observers)) {}

    // The proxy of the installed RuntimeEnvironment.
    [[nodiscard]] static std::shared_ptr<SceneProxy> shared();

    void sceneWillConnect(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
                          const UISceneConnectionOptions& options) const;
    void openURLContexts(const std::shared_ptr<UIScene>& scene,
                         const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts) const;
    void continueUserActivity(const std::shared_ptr<UIScene>& scene,
                              const std::shared_ptr<NSUserActivity>& userActivity) const;

private:
    void post(const SceneProxyEvent& event) const;

    std::vector<Observer> observers_;
};

}  // namespace vek
