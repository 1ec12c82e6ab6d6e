#pragma once

#include "Platform/Simulated/SimulatorChannel.h"
#include "Runtime/Bridge.h"
#include "Runtime/WebView.h"

#include <functional>
#include <memory>

namespace vek {

// The simulator's page: the bridge's results, events, malformed-message
// reports and log lines go out on the simulator channel as "result", "event",
// "error" and "log" lines (docs/simulator.md). The page's calls come from the
// simulator's input, which reaches the bridge announced through `onAttach`.
class SimulatedWebView final : public WebView {
public:
    using AttachObserver = std::function<void(const std::shared_ptr<Bridge>& bridge)>;

    SimulatedWebView(SimulatorChannel& channel, AttachObserver onAttach);

    [[nodiscard]] std::shared_ptr<BridgeTransport> transport() override { return transport_; }
    void attachBridge(std::weak_ptr<Bridge> bridge) override;
    // There is no page to load; a page that loads starts with no listeners.
    void loadApplication() override;
    [[nodiscard]] void* nativeHandle() const override { return nullptr; }

private:
    std::shared_ptr<BridgeTransport> transport_;
    std::shared_ptr<AnswerGathering> gathering_;
    AttachObserver onAttach_;
    std::weak_ptr<Bridge> bridge_;
};

// A web view factory making simulated web views on `channel`.
[[nodiscard]] WebViewFactory makeSimulatedWebViewFactory(SimulatorChannel& channel,
                                                         SimulatedWebView::AttachObserver onAttach);

}  // namespace vek
