/*
 * Keeps weak references to a scene's windows, hands out strong ones for those still alive, and
 * drops expired entries whenever a window is added.
 */
#include "Platform/UI/UIWindowScene.h"

#include "Platform/UI/UIWindow.h"

namespace vek {

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const
{
    std::vector<std::shared_ptr<UIWindow>> result;
    for (const auto& weak : windows_) {
        if (auto window = weak.lock()) {
            result.push_back(std::move(window));
        }
    }
    return result;
}

void UIWindowScene::addWindow(const std::shared_ptr<UIWindow>& window)
{
    // Pruning here keeps the list from growing as windows come and go.
    std::erase_if(windows_, [](const std::weak_ptr<UIWindow>& weak) { return weak.expired(); });
    windows_.push_back(window);
}

}  // namespace vek
