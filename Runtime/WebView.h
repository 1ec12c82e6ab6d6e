#pragma once

#include "Runtime/BridgeTransport.h"

#include <functional>
#include <memory>

namespace vek {

class Bridge;
struct InstanceConfiguration;

// The page side of the bridge view controller: a WebKit web view in a window,
// or the simulator's standard input and output. It carries the page's
// messages to the bridge and the bridge's answers back (its transport).
class WebView {
public:
    virtual ~WebView() = default;

    [[nodiscard]] virtual std::shared_ptr<BridgeTransport> transport() = 0;
    // From now on the page's messages go to `bridge`.
    virtual void attachBridge(std::weak_ptr<Bridge> bridge) = 0;
    // Loads the web application's start page.
    virtual void loadApplication() = 0;
    // The native widget (GtkWidget*), or null without a display.
    [[nodiscard]] virtual void* nativeHandle() const = 0;
};

using WebViewFactory = std::function<std::unique_ptr<WebView>(const InstanceConfiguration& config)>;

}  // namespace vek
