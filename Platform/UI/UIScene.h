#pragma once

#include "Platform/UI/UIResponder.h"
#include "Platform/UI/UISceneSession.h"

#include <memory>

namespace vek {

class UISceneDelegate;

// A scene: one instance of the application's interface, connected for a scene
// session. Scenes that show windows are UIWindowScenes; others (a scene of
// another role) are plain UIScenes.
class UIScene : public UIResponder, public std::enable_shared_from_this<UIScene> {
public:
    explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}

    [[nodiscard]] const std::shared_ptr<UISceneSession>& session() const noexcept { return session_; }

    // The scene holds its delegate strongly, for the scene's lifetime.
    [[nodiscard]] const std::shared_ptr<UISceneDelegate>& delegate() const noexcept { return delegate_; }
    void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::shared_ptr<UISceneSession> session_;
    std::shared_ptr<UISceneDelegate> delegate_;
};

}  // namespace vek
