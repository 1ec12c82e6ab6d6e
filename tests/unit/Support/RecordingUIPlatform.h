/*
 * Stands in for the real UI backend and keeps two records: `calls`, the log of requests in order,
 * and `presented`, the controllers now on screen. present() and dismiss() update both, so a test
 * can check the history or the current state. Nothing is drawn, and the idiom and the loop can be
 * set by the test.
 */
#pragma once

#include "Platform/UI/UIPlatform.h"
#include "Platform/UI/UISceneSession.h"
#include "Platform/UI/UIViewController.h"
#include "Platform/UI/UIWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::test {

// A UI backend for tests: records what it is asked, as short strings, and runs
// `onRun` as its loop.
class RecordingUIPlatform final : public UIPlatform {
public:
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<UIViewController>> presented;  // on screen, oldest first
    // By default the loop returns 0 at once.
    std::function<int(UIApplication&)> onRun = [](UIApplication&) { return 0; };
    UIUserInterfaceIdiom deviceIdiom = UIUserInterfaceIdiom::phone;

    int run(UIApplication& application) override { return onRun(application); }
    [[nodiscard]] UIUserInterfaceIdiom idiom() const override { return deviceIdiom; }
    [[nodiscard]] CGRect screenBounds() const override { return CGRect{{0, 0}, {400, 300}}; }
    void sceneConfigured(const UISceneSession& session) override { calls.push_back("configured " + session.role()); }
    void makeKeyAndVisible(UIWindow& window) override
    {
        // A window without a root controller is logged as "-".
        auto root = window.rootViewController();
        calls.push_back("keyAndVisible " + (root ? root->className() : std::string("-")));
    }
    void present(UIViewController& presenter, const std::shared_ptr<UIViewController>& controller, bool) override
    {
        calls.push_back("present " + controller->className() + " over " + presenter.className());
        presented.push_back(controller);
    }
    void dismiss(const std::shared_ptr<UIViewController>& controller, bool) override
    {
        calls.push_back("dismiss " + controller->className());
        // Dismissing a controller that is not on screen is still logged but leaves the list as it
        // was.
        std::erase(presented, controller);
    }
};

}  // namespace vek::test
