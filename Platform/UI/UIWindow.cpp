/*
 * Sizes a new window from the shared application's platform and, when it is shown, prepares the
 * root view and registers with the scene before the platform is called.
 */
#include "Platform/UI/UIWindow.h"

#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIViewController.h"
#include "Platform/UI/UIWindowScene.h"

namespace vek {

UIWindow::UIWindow(const std::shared_ptr<UIWindowScene>& windowScene) : scene_(windowScene)
{
    if (auto* application = UIApplication::shared()) {
        bounds_ = application->platform().screenBounds();
    }
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    root_ = std::move(controller);
}

void UIWindow::makeKeyAndVisible()
{
    if (root_) {
        // view() loads the view if needed, so the platform finds it already sized to the window.
        root_->view()->setBounds(CGRect{{0, 0}, bounds_.size});
    }
    if (auto scene = scene_.lock()) {
        // shared_from_this() requires that a shared_ptr already owns the window.
        scene->addWindow(shared_from_this());
    }
    key_ = true;
    if (auto* application = UIApplication::shared()) {
        application->platform().makeKeyAndVisible(*this);
    }
}

}  // namespace vek
