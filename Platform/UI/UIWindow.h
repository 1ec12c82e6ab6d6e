#pragma once

#include "Platform/UI/Geometry.h"

#include <memory>

namespace vek {

class UIViewController;
class UIWindowScene;

// A window of a window scene, showing its root view controller's view. Its
// bounds start as the platform's screen bounds (zero without an application).
class UIWindow : public std::enable_shared_from_this<UIWindow> {
public:
    explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene);
    ~UIWindow();

    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;

    [[nodiscard]] CGRect bounds() const noexcept { return bounds_; }
    void setBounds(CGRect bounds) noexcept { bounds_ = bounds; }

    [[nodiscard]] std::shared_ptr<UIWindowScene> windowScene() const { return scene_.lock(); }

    [[nodiscard]] std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // Loads the root view controller's view and sizes it to the window, then
    // shows the window through the platform and makes it the key window.
    void makeKeyAndVisible();
    [[nodiscard]] bool isKeyWindow() const noexcept { return key_; }

    // Backend state of the window (its GtkWindow*), opaque above the platform.
    [[nodiscard]] void* nativeHandle() const noexcept { return native_; }
    void setNativeHandle(void* handle) noexcept { native_ = handle; }

private:
    std::weak_ptr<UIWindowScene> scene_;
    std::shared_ptr<UIViewController> root_;
    CGRect bounds_;
    bool key_ = false;
    void* native_ = nullptr;
};

}  // namespace vek
