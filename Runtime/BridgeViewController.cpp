/*
 * Builds the web view and the bridge in two steps as the view loads. loadView() makes the web
 * view, if the environment has a factory, and viewDidLoad() then builds a bridge over its
 * transport, so the second relies on webView_ as the first left it. Without a transport the bridge
 * still gets its plugins, but its answers are dropped.
 */
#include "Runtime/BridgeViewController.h"

#include "Platform/UserNotifications/UNUserNotificationCenter.h"
#include "Runtime/RuntimeEnvironment.h"

namespace vek {
namespace {

// Answers nothing: the bridge of a view controller whose environment has no web view.
class DetachedTransport final : public BridgeTransport {
public:
    void sendResult(CallResult) override {}
    void sendEvent(PluginEvent) override {}
    void reportMalformedMessage(std::string) override {}
    void log(std::string_view) override {}
};

}  // namespace

BridgeViewController::BridgeViewController() = default;

BridgeViewController::~BridgeViewController() = default;

std::shared_ptr<UIView> BridgeViewController::loadView()
{
    auto environment = RuntimeEnvironment::current();
    if (environment->webViewFactory) {
        webView_ = environment->webViewFactory(environment->configuration);
    }
    return std::make_shared<UIView>(CGRect{}, webView_ ? webView_->nativeHandle() : nullptr);
}

void BridgeViewController::viewDidLoad()
{
    auto environment = RuntimeEnvironment::current();
    std::shared_ptr<BridgeTransport> transport = webView_ ? webView_->transport() : nullptr;
    if (!transport) {
        transport = std::make_shared<DetachedTransport>();
    }
    bridge_ = Bridge::create(environment->configuration, std::move(transport));
    // Passed weakly, since this controller owns the bridge and a strong reference back would keep
    // both alive.
    bridge_->setViewController(weak_from_this());
    // The newest bridge's router hears the notification centre, held weakly through the bridge.
    UNUserNotificationCenter::current().setDelegate(std::make_shared<UNForwardingDelegate<NotificationRouter>>(
        std::shared_ptr<NotificationRouter>(bridge_, &bridge_->notificationRouter())));
    for (const auto& factory : environment->pluginFactories) {
        bridge_->registerPlugin(factory);
    }
    appEvents_ = std::make_shared<AppEventsPlugin>();
    bridge_->registerPlugin(appEvents_);
    // Last, so that the plugins are already registered when the page makes its first call.
    if (webView_) {
        webView_->attachBridge(bridge_);
        webView_->loadApplication();
    }
}

}  // namespace vek
