#pragma once

#include "Platform/UI/UIResponder.h"
#include "Platform/UI/UIWindow.h"
#include "Platform/UI/UIWindowSceneDelegate.h"

#include <memory>
#include <set>

namespace vek {

// The delegate of each connecting scene: a window scene gets a window whose
// root is a new bridge view controller, made key and visible before the
// runtime's scene proxy hears of the connection. URL openings and continued
// user activities go to the scene proxy unchanged. Other scenes get nothing.
class SceneDelegate final : public UIResponder, public UIWindowSceneDelegate {
public:
    static constexpr const char* className = "SceneDelegate";

    SceneDelegate() = default;

    [[nodiscard]] std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) override { window_ = std::move(window); }

    void sceneWillConnect(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
                          const UISceneConnectionOptions& options) override;
    void sceneOpenURLContexts(const std::shared_ptr<UIScene>& scene,
                              const std::set<std::shared_ptr<UIOpenURLContext>>& urlContexts) override;
    void sceneContinueUserActivity(const std::shared_ptr<UIScene>& scene,
                                   const std::shared_ptr<NSUserActivity>& userActivity) override;

private:
    std::shared_ptr<UIWindow> window_;
};

}  // namespace vek
