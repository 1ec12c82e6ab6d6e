#include "Runtime/WebView/Gtk/PageTransport.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/WebView/Gtk/PageMessages.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include <glib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vek {
namespace {

// Members of `data` that are long strings, moved out of it whole (moving the
// value moves its string's buffer; no text is copied). What is not UTF-8 in
// them is replaced in the page as the JSON writer would.
using TakenStrings = std::vector<std::pair<std::string, JSValue>>;

TakenStrings takeLongStrings(JSObject& data)
{
    TakenStrings taken;
    for (auto it = data.begin(); it != data.end();) {
        const std::string* text = it->second.asString();
        if (text != nullptr && text->size() >= WebKitPage::longStringSize) {
            taken.emplace_back(it->first, std::move(it->second));
            it = data.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// The message for the extension; null when it cannot be made (no memory
// file), and the answer then goes the evaluated way.
std::optional<PackedMessage> packAnswer(std::string json, const TakenStrings& taken)
{
    std::vector<LongString> strings;
    strings.reserve(taken.size());
    for (const auto& [name, value] : taken) {
        strings.push_back(LongString{name, *value.asString()});
    }
    auto packed = packMessage(std::move(json), strings);
    if (!packed) {
        logLine("bridge: an answer cannot go through shared memory (" + packed.error() + "); evaluating it");
        return std::nullopt;
    }
    return std::move(*packed);
}

}  // namespace

void PageTransport::sendResult(CallResult result)
{
    JSObject* data = result.success && result.data ? &*result.data : nullptr;
    route(data, [&result] { return resultMessageJSON(result); });
}

void PageTransport::sendEvent(PluginEvent event)
{
    route(&event.data, [&event] { return eventMessageJSON(event); });
}

void PageTransport::route(JSObject* data, const std::function<std::string()>& json)
{
    if (!extensionAttached_->load(std::memory_order_acquire)) {
        deliver(json());
        return;
    }
    auto taken = data != nullptr ? takeLongStrings(*data) : TakenStrings();
    std::string text = json();
    // Small answers are evaluated: as fast at that size, measured in bench/webview.
    if (taken.empty() && text.size() < WebKitPage::longStringSize) {
        deliver(std::move(text));
        return;
    }
    if (auto packed = packAnswer(std::move(text), taken)) {
        deliverPacked(std::move(*packed));
        return;
    }
    for (auto& [name, value] : taken) {
        (*data)[name] = std::move(value);
    }
    deliver(json());
}

template <typename HandOver>
void PageTransport::toPage(HandOver handOver)
{
    // Only the main thread posts while something waits, and a worker counts
    // its answer before posting it: a zero seen here means that every answer
    // sent before this one has reached the page.
    if (g_main_context_is_owner(g_main_context_default()) && waiting_->load(std::memory_order_acquire) == 0) {
        if (auto p = page_.lock()) {
            handOver(*p);
        }
        return;
    }
    waiting_->fetch_add(1, std::memory_order_acq_rel);
    DispatchQueue::main().async([page = page_, waiting = waiting_, handOver = std::move(handOver)]() mutable {
        if (auto p = page.lock()) {
            handOver(*p);
        }
        waiting->fetch_sub(1, std::memory_order_acq_rel);
    });
}

void PageTransport::deliverPacked(PackedMessage message)
{
    toPage([message = std::make_shared<PackedMessage>(std::move(message))](WebKitPage& page) {
        page.sendToExtension(std::move(*message));
    });
}

void PageTransport::deliver(std::string json)
{
    // The script is built here, on the sender's thread; the main queue only
    // hands it to WebKit.
    std::string script;
    script.reserve(json.size() + 40);
    script += "window.__vekshellNative.receive(";
    script += json;
    script += ");";
    json = std::string();
    toPage([script = std::move(script)](WebKitPage& page) { page.evaluate(script); });
}

void PageTransport::reportMalformedMessage(std::string reason)
{
    logLine("bridge: malformed message: " + reason);
}

void PageTransport::log(std::string_view line)
{
    logLine(line);
}

}  // namespace vek
