#pragma once

#include "Platform/UI/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace vek {

class UIPopoverPresentationController;

// A view controller with its view and the chain of controllers presented over it.
class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    virtual ~UIViewController();

    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The view, made by `loadView` on first use; never null afterwards.
    [[nodiscard]] std::shared_ptr<UIView> view();
    [[nodiscard]] bool isViewLoaded() const noexcept { return view_ != nullptr; }
    void loadViewIfNeeded();

    // The controller presented over this one, or null.
    [[nodiscard]] std::shared_ptr<UIViewController> presentedViewController() const;
    // The controller this one is presented from, or null.
    [[nodiscard]] std::shared_ptr<UIViewController> presentingViewController() const;

    // Presents `controller` over this one through the platform. Does nothing
    // when this controller already presents another (as the platform refuses).
    void present(const std::shared_ptr<UIViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses the controller presented over this one (or this one, when it is
    // presented and presents nothing).
    void dismiss(bool animated, std::function<void()> completion = {});

    // Non-null only for controllers shown as a popover (the pad idiom).
    [[nodiscard]] virtual std::shared_ptr<UIPopoverPresentationController> popoverPresentationController() const
    {
        return nullptr;
    }

    // The class name the platform reports (in the simulator's output, for one).
    [[nodiscard]] virtual std::string className() const { return "UIViewController"; }

protected:
    // Makes the view; the default is an empty view of zero size.
    virtual std::shared_ptr<UIView> loadView();
    // Runs once, after the view was made.
    virtual void viewDidLoad() {}

private:
    std::shared_ptr<UIView> view_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};

}  // namespace vek
