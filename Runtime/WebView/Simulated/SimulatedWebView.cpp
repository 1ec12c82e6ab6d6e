#include "Runtime/WebView/Simulated/SimulatedWebView.h"

#include "Runtime/ResultAndEventJSON.h"

namespace vek {
namespace {

// What a line's text goes out in while it is made: a quarter of the pipe the
// benchmarks read from, so the pipe never runs dry while the next part is
// scanned, and a part stays in a core's cache between its scan and its copy.
constexpr std::size_t streamBatch = 256 * 1024;

// What a short answer's data may hold: values that are no array or object,
// and strings of this much text in all. Its line is made in place among the
// gathered ones.
constexpr std::size_t shortText = 4096;

[[nodiscard]] bool isShort(const JSObject* data)
{
    if (data == nullptr) {
        return true;
    }
    std::size_t text = 0;
    for (const auto& [key, value] : *data) {
        if (value.isArray() || value.isObject()) {
            return false;
        }
        const std::string* string = value.asString();
        text += key.size() + (string != nullptr ? string->size() : 0);
    }
    return text <= shortText;
}

[[nodiscard]] bool isShort(const CallResult& result)
{
    if (result.streamed) {
        return false;
    }
    const JSObject* data = result.data ? &*result.data : nullptr;
    if (result.error) {
        data = result.error->data ? &*result.error->data : nullptr;
        if (result.error->message.size() > shortText) {
            return false;
        }
    }
    return isShort(data);
}

// Answers go out as the page would receive them, written straight from the
// values by `append` (which takes a string or pieces). A short one (a file's
// URL or attributes, an event's progress) is made in place behind the lines
// gathered before it. In a longer one a file's contents are referenced, not
// copied, on their way out, and it goes out while its text is made, a part
// at a time, so that the scan of a file's contents overlaps their stream.
template <class Append>
void writeAnswer(SimulatorChannel& channel, bool isShortAnswer, const Append& append)
{
    if (isShortAnswer) {
        channel.appendLine([&](std::string& out) { append(out); });
        return;
    }
    channel.writeLine([&](const SimulatorChannel::LinePieces& write) {
        JSONPieces line(write, streamBatch);
        append(line);
        write(line.views());
    });
}

class ChannelTransport final : public BridgeTransport {
public:
    explicit ChannelTransport(SimulatorChannel& channel) : channel_(channel) {}

    void sendResult(CallResult result) override
    {
        writeAnswer(channel_, isShort(result), [&](auto& out) { appendResultMessage(out, result); });
    }
    // A streamed string goes out while it is made.
    [[nodiscard]] bool takesStreamedStrings() const override { return true; }
    void sendEvent(PluginEvent event) override
    {
        writeAnswer(channel_, isShort(&event.data), [&](auto& out) { appendEventMessage(out, event); });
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
