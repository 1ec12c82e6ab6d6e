#include "Runtime/WebView/Simulated/SimulatedWebView.h"

namespace vek {
namespace {

class ChannelTransport final : public BridgeTransport {
public:
    explicit ChannelTransport(SimulatorChannel& channel) : channel_(channel) {}

    void sendResult(CallResult result) override { channel_.write(SimulatedWebView::resultLine(result)); }
    void sendEvent(PluginEvent event) override { channel_.write(SimulatedWebView::eventLine(event)); }
    void reportMalformedMessage(std::string reason) override { channel_.error(reason); }
    void log(std::string_view line) override { channel_.log(std::string(line)); }

private:
    SimulatorChannel& channel_;
};

}  // namespace

SimulatedWebView::SimulatedWebView(SimulatorChannel& channel, AttachObserver onAttach)
    : transport_(std::make_shared<ChannelTransport>(channel)), onAttach_(std::move(onAttach))
{
}

void SimulatedWebView::attachBridge(std::weak_ptr<Bridge> bridge)
{
    bridge_ = std::move(bridge);
    if (auto attached = bridge_.lock(); attached && onAttach_) {
        onAttach_(attached);
    }
}

void SimulatedWebView::loadApplication()
{
    if (auto bridge = bridge_.lock()) {
        bridge->resetListeners();
    }
}

nlohmann::json SimulatedWebView::resultLine(const CallResult& result)
{
    nlohmann::json line = {
        {"type", "result"},
        {"id", toJSON(result.callbackId)},
        {"success", result.success},
        {"keepAlive", result.keepAlive},
    };
    if (result.success) {
        if (result.data) {
            line["data"] = toJSON(*result.data);
        }
        return line;
    }
    nlohmann::json error = nlohmann::json::object();
    if (result.error) {
        error["message"] = result.error->message;
        if (result.error->code) {
            error["code"] = *result.error->code;
        }
        if (result.error->data) {
            error["data"] = toJSON(*result.error->data);
        }
    }
    line["error"] = std::move(error);
    return line;
}

nlohmann::json SimulatedWebView::eventLine(const PluginEvent& event)
{
    return {
        {"type", "event"},
        {"plugin", event.pluginName},
        {"event", event.eventName},
        {"data", toJSON(event.data)},
        {"retained", event.retained},
    };
}

WebViewFactory makeSimulatedWebViewFactory(SimulatorChannel& channel, SimulatedWebView::AttachObserver onAttach)
{
    return [&channel, onAttach = std::move(onAttach)](const InstanceConfiguration&) -> std::unique_ptr<WebView> {
        return std::make_unique<SimulatedWebView>(channel, onAttach);
    };
}

}  // namespace vek
