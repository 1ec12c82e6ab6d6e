#include "Runtime/WebView/Simulated/SimulatedWebView.h"

#include "Runtime/ResultAndEventJSON.h"

namespace vek {
namespace {

// What a line's text goes out in while it is made: a quarter of the pipe the
// benchmarks read from, so the pipe never runs dry while the next part is
// scanned, and a part stays in a core's cache between its scan and its copy.
constexpr std::size_t streamBatch = 256 * 1024;

// Answers go out as the page would receive them, written straight from the
// values: a file's contents are referenced, not copied, on their way out, and
// a long answer goes out while its text is made, a part at a time, so that the
// scan of a file's contents overlaps their stream.
class ChannelTransport final : public BridgeTransport {
public:
    explicit ChannelTransport(SimulatorChannel& channel) : channel_(channel) {}

    void sendResult(CallResult result) override
    {
        channel_.writeLine([&](const SimulatorChannel::LinePieces& write) {
            JSONPieces line(write, streamBatch);
            appendResultMessage(line, result);
            write(line.views());
        });
    }
    void sendEvent(PluginEvent event) override
    {
        channel_.writeLine([&](const SimulatorChannel::LinePieces& write) {
            JSONPieces line(write, streamBatch);
            appendEventMessage(line, event);
            write(line.views());
        });
    }
    void reportMalformedMessage(std::string reason) override { channel_.error(reason); }
    void log(std::string_view line) override { channel_.log(std::string(line)); }

private:
    SimulatorChannel& channel_;
};

// Quick calls in a row are answered in one write to the protocol stream.
class ChannelGathering final : public AnswerGathering {
public:
    explicit ChannelGathering(SimulatorChannel& channel) : channel_(channel) {}

    void hold() override { channel_.hold(); }
    void release() override { channel_.release(); }

private:
    SimulatorChannel& channel_;
};

}  // namespace

SimulatedWebView::SimulatedWebView(SimulatorChannel& channel, AttachObserver onAttach)
    : transport_(std::make_shared<ChannelTransport>(channel)),
      gathering_(std::make_shared<ChannelGathering>(channel)),
      onAttach_(std::move(onAttach))
{
}

void SimulatedWebView::attachBridge(std::weak_ptr<Bridge> bridge)
{
    bridge_ = std::move(bridge);
    auto attached = bridge_.lock();
    if (!attached) {
        return;
    }
    attached->gatherAnswers(gathering_);
    if (onAttach_) {
        onAttach_(attached);
    }
}

void SimulatedWebView::loadApplication()
{
    if (auto bridge = bridge_.lock()) {
        bridge->resetListeners();
    }
}

WebViewFactory makeSimulatedWebViewFactory(SimulatorChannel& channel, SimulatedWebView::AttachObserver onAttach)
{
    return [&channel, onAttach = std::move(onAttach)](const InstanceConfiguration&) -> std::unique_ptr<WebView> {
        return std::make_unique<SimulatedWebView>(channel, onAttach);
    };
}

}  // namespace vek
