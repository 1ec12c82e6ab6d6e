#pragma once

#include "Platform/UI/UIScene.h"

#include <memory>
#include <vector>

namespace vek {

class UIWindow;

// A scene that shows windows. It refers to its windows weakly: their owner is
// whoever created them (the scene's delegate).
class UIWindowScene final : public UIScene {
public:
    using UIScene::UIScene;

    // The windows of this scene that still exist, in the order they were made.
    [[nodiscard]] std::vector<std::shared_ptr<UIWindow>> windows() const;
    void addWindow(const std::shared_ptr<UIWindow>& window);

private:
    std::vector<std::weak_ptr<UIWindow>> windows_;
};

}  // namespace vek
