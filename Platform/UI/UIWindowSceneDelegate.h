#pragma once

#include "Platform/UI/UISceneDelegate.h"

#include <memory>

namespace vek {

class UIWindow;

// The delegate of a window scene: a scene delegate that holds the scene's window.
class UIWindowSceneDelegate : public UISceneDelegate {
public:
    [[nodiscard]] virtual std::shared_ptr<UIWindow> window() const = 0;
    virtual void setWindow(std::shared_ptr<UIWindow> window) = 0;
};

}  // namespace vek
