#include "Runtime/WebView/Gtk/PageTransport.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/ResultAndEventJSON.h"
#include "Runtime/WebView/Gtk/PageMessages.h"
#include "Runtime/WebView/Gtk/StreamedAnswer.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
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

// Says why an answer that would go through shared memory is evaluated instead.
void logEvaluatedInstead(const std::string& why)
{
    logLine("bridge: an answer cannot go through shared memory (" + why + "); evaluating it");
}

// The message for the extension, its long strings in a file of `files`;
// null when it cannot be made, and the answer then goes the evaluated way.
std::optional<PackedAnswer> packAnswer(std::string json, const TakenStrings& taken, MemoryFilePool& files)
{
    std::vector<LongString> strings;
    strings.reserve(taken.size());
    for (const auto& [name, value] : taken) {
        strings.push_back(LongString{name, *value.asString()});
    }
    std::optional<MemoryFilePool::Lease> file;
    if (!strings.empty()) {
        auto filled = files.fill(textsOf(strings));
        if (!filled) {
            logEvaluatedInstead(filled.error());
            return std::nullopt;
        }
        file.emplace(std::move(*filled));
    }
    auto packed = packMessage(std::move(json), strings, file ? file->fd() : -1);
    if (!packed) {
        logEvaluatedInstead(packed.error());
        return std::nullopt;
    }
    return PackedAnswer{std::move(*packed), std::move(file)};
}

// The page's side of an evaluated answer: a call with the JSON as its argument.
constexpr std::string_view scriptHead = "window.__vekshellNative.receive(";
constexpr std::string_view scriptTail = ");";

}  // namespace

void PageTransport::sendResult(CallResult result)
{
    if (result.success && result.streamed) {
        sendStreamed(std::move(result));
        return;
    }
    route(result.success && result.data ? &*result.data : nullptr,
          [&result](std::string& out) { appendResultMessage(out, result); });
}

void PageTransport::sendStreamed(CallResult result)
{
    CallResult::Streamed streamed = std::move(*result.streamed);
    result.streamed.reset();
    if (!result.data) {
        result.data.emplace();
    }
    result.data->erase(streamed.key);
    if (streamed.text.sizeHint > longestPageString) {
        sendResult(rejectionInPlaceOf(result, answerTooLongForPage(streamed.text.sizeHint)));
        return;
    }
    if (extensionAttached_->load(std::memory_order_acquire)) {
        if (auto sent = streamIntoFile(result, streamed)) {
            if (auto* packed = std::get_if<PackedAnswer>(&*sent)) {
                deliverPacked(std::move(*packed));
            } else {
                sendResult(std::move(std::get<CallResult>(*sent)));
            }
            return;
        }
    }
    auto whole = streamed.text.whole();
    if (!whole) {
        sendResult(rejectionInPlaceOf(result, std::move(whole.error())));
        return;
    }
    result.data->insert_or_assign(std::move(streamed.key), std::move(*whole));
    sendResult(std::move(result));
}

std::optional<std::variant<PackedAnswer, CallResult>> PageTransport::streamIntoFile(
    const CallResult& result, const CallResult::Streamed& streamed)
{
    // Room for the hint, and for a piece when there is none.
    constexpr std::size_t leastRoom = std::size_t{1} << 20;
    auto file = answerFiles_->take(std::max(streamed.text.sizeHint, leastRoom));
    if (!file) {
        logEvaluatedInstead(file.error());
        return std::nullopt;
    }
    auto written = writeStreamInto(*file, streamed.text);
    if (!written) {
        return rejectionInPlaceOf(result, std::move(written.error()));
    }
    const LongString strings[] = {{streamed.key, std::string_view(file->data(), *written)}};
    auto packed = packMessage(resultMessageJSON(result), strings, file->fd());
    if (!packed) {
        return rejectionInPlaceOf(result, answerNotHandedOver(packed.error()));
    }
    return PackedAnswer{std::move(*packed), std::move(*file)};
}

void PageTransport::sendEvent(PluginEvent event)
{
    route(&event.data, [&event](std::string& out) { appendEventMessage(out, event); });
}

template <typename Write>
std::string PageTransport::scriptOf(const JSObject* data, const Write& write)
{
    // The JSON is written into the script itself: one buffer, reserved once.
    std::string script;
    script.reserve(scriptHead.size() + messageRoom(data) + scriptTail.size());
    script += scriptHead;
    write(script);
    script += scriptTail;
    return script;
}

template <typename Write>
void PageTransport::route(JSObject* data, const Write& write)
{
    const bool attached = extensionAttached_->load(std::memory_order_acquire);
    auto taken = attached && data != nullptr ? takeLongStrings(*data) : TakenStrings();
    std::string script = scriptOf(data, write);
    // Small answers are evaluated: as fast at that size, measured in bench/webview.
    if (!attached || (taken.empty() && script.size() - scriptHead.size() - scriptTail.size() <
                                           WebKitPage::longStringSize)) {
        evaluate(std::move(script));
        return;
    }
    // The JSON without the call around it.
    script.resize(script.size() - scriptTail.size());
    script.erase(0, scriptHead.size());
    if (auto packed = packAnswer(std::move(script), taken, *answerFiles_)) {
        deliverPacked(std::move(*packed));
        return;
    }
    for (auto& [name, value] : taken) {
        (*data)[name] = std::move(value);
    }
    evaluate(scriptOf(data, write));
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

void PageTransport::deliverPacked(PackedAnswer answer)
{
    toPage([answer = std::make_shared<PackedAnswer>(std::move(answer))](WebKitPage& page) {
        page.sendToExtension(std::move(answer->message), std::move(answer->file));
    });
}

void PageTransport::evaluate(std::string script)
{
    // The script is built on the sender's thread; the main queue only hands it to WebKit.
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
