/*
 * Loads a controller's view on first use and maintains the chain of presented controllers. Each
 * link is a strong pointer to the presented controller and a weak one back to its presenter;
 * present sets both and dismiss clears both. The links change before the platform is told, and
 * with no shared application the platform step is skipped.
 */
#include "Platform/UI/UIViewController.h"

#include "Platform/UI/UIApplication.h"

#include <vector>

namespace vek {

UIViewController::UIViewController() = default;

UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view()
{
    loadViewIfNeeded();
    return view_;
}

void UIViewController::loadViewIfNeeded()
{
    if (view_) {
        return;
    }
    // An override of loadView must not call view(): view_ is still null, so it would recurse.
    // viewDidLoad may call it, because view_ is set by then.
    view_ = loadView();
    if (!view_) {
        view_ = std::make_shared<UIView>();
    }
    viewDidLoad();
}

std::shared_ptr<UIView> UIViewController::loadView()
{
    return std::make_shared<UIView>();
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const
{
    return presented_;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const
{
    return presenting_.lock();
}

void UIViewController::present(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion)
{
    // Like the platform, refuse to stack two controllers on one presenter, to
    // present a controller twice, or to present a controller over itself.
    if (!controller || presented_ || controller->presentingViewController() || controller.get() == this) {
        return;
    }
    presented_ = controller;
    // The back link works only if this controller is owned by a shared_ptr; otherwise
    // weak_from_this() is empty and presentingViewController() returns null.
    controller->presenting_ = weak_from_this();
    if (auto* application = UIApplication::shared()) {
        application->platform().present(*this, controller, animated);
    }
    if (completion) {
        completion();
    }
}

void UIViewController::dismiss(bool animated, std::function<void()> completion)
{
    if (!presented_) {
        // Presented and presenting nothing: the presenter dismisses us.
        if (auto presenter = presentingViewController()) {
            // If A presents B, B.dismiss() arrives here and calls A.dismiss(), which has a
            // presented controller and takes B down.
            presenter->dismiss(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    // Everything stacked over this controller leaves, the topmost first.
    std::vector<std::shared_ptr<UIViewController>> stack;
    // If A presents B and B presents C, A.dismiss() collects B, C and the loop below removes C,
    // then B. The strong references in stack keep each controller alive for the platform call
    // after its presenter has dropped it.
    for (auto c = presented_; c; c = c->presented_) {
        stack.push_back(c);
    }
    auto* application = UIApplication::shared();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const auto& leaving = *it;
        if (auto presenter = leaving->presentingViewController()) {
            presenter->presented_.reset();
        }
        leaving->presenting_.reset();
        if (application) {
            application->platform().dismiss(leaving, animated);
        }
    }
    if (completion) {
        completion();
    }
}

}  // namespace vek
