#pragma once

#include "Platform/UI/UIViewController.h"
#include "Runtime/AppEventsPlugin.h"
#include "Runtime/Bridge.h"
#include "Runtime/WebView.h"

#include <memory>
#include <string>

namespace vek {

// The view controller that shows the web application. Made with its plain
// initializer; when its view loads it makes the web view through the
// installed RuntimeEnvironment's factory, creates the bridge over the web
// view's transport, registers the plugins (each load hook runs once, here)
// and, last, the shell's own events under "VekShell", attaches the bridge to the web view and loads the application. Main queue only.
class BridgeViewController : public UIViewController {
public:
    BridgeViewController();
    ~BridgeViewController() override;

    // Null until the view has loaded.
    [[nodiscard]] const std::shared_ptr<Bridge>& bridge() const noexcept { return bridge_; }
    // The page's "urlOpen" events; null until the view has loaded.
    [[nodiscard]] const std::shared_ptr<AppEventsPlugin>& appEvents() const noexcept { return appEvents_; }
    // Null until the view has loaded, and when the environment has no web view factory.
    [[nodiscard]] WebView* webView() const noexcept { return webView_.get(); }

    [[nodiscard]] std::string className() const override { return "BridgeViewController"; }

protected:
    std::shared_ptr<UIView> loadView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<WebView> webView_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<AppEventsPlugin> appEvents_;
};

}  // namespace vek
