#pragma once

#include "Runtime/BridgeTransport.h"
#include "Runtime/WebView/Gtk/MemoryFilePool.h"
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <memory>
#include <optional>
#include <variant>

namespace vek {

class WebKitPage;

// A message for the extension and the memory file of its long strings, if any.
struct PackedAnswer {
    PackedMessage message;
    std::optional<MemoryFilePool::Lease> file;
};

// The bridge's answers into a WebKit page. Any thread may call it: the
// answer is made ready where it is sent (a large file result costs the
// plugin's thread, not the window's), then one hop to the main queue hands it
// to the page, which keeps the order each thread sent in. An answer sent on
// the main thread while no earlier one waits for that hop (a quick method's)
// is handed over at once: nothing sent before it can still be on its way.
//
// When the page's client took the web process extension's transport, an
// answer with long strings, or whose JSON text is as long as one, goes as a
// user message to the extension: its long strings in a memory file of the
// page's pool, which the extension turns into JavaScript strings in the
// page's process, so that no script is compiled and no long literal parsed
// for it (bench/webview compares both paths size by size). Smaller answers,
// and all of them without the extension, the page gets by evaluating a call
// with the JSON as a literal.
class PageTransport final : public BridgeTransport {
public:
    PageTransport(std::weak_ptr<WebKitPage> page, std::shared_ptr<const std::atomic<bool>> extensionAttached,
                  std::shared_ptr<MemoryFilePool> answerFiles)
        : page_(std::move(page)), extensionAttached_(std::move(extensionAttached)), answerFiles_(std::move(answerFiles))
    {
    }

    void sendResult(CallResult result) override;
    void sendEvent(PluginEvent event) override;
    // A streamed string goes straight into a memory file for the extension
    // when the page took its transport, and is made whole for the page otherwise.
    [[nodiscard]] bool takesStreamedStrings() const override { return true; }
    void reportMalformedMessage(std::string reason) override;
    void log(std::string_view line) override;

private:
    void sendStreamed(CallResult result);
    // The answer with its streamed string written into a file of the page's
    // pool while it is made; null when no file can be had, before any of it
    // was made. A string that fails part-way is the call's rejection.
    [[nodiscard]] std::optional<std::variant<PackedAnswer, CallResult>> streamIntoFile(const CallResult& result,
                                                                                         const CallResult::Streamed& streamed);
    void evaluate(std::string script);
    void deliverPacked(PackedAnswer answer);
    // Runs `handOver` with the page: here when that keeps the order of
    // answers, else from the main queue.
    template <typename HandOver>
    void toPage(HandOver handOver);
    // The answer whose long strings (if any) are members of `data` and whose
    // JSON text `write` appends to a string, by the way its size takes.
    template <typename Write>
    void route(JSObject* data, const Write& write);
    // The script that hands the page the JSON text `write` appends.
    template <typename Write>
    static std::string scriptOf(const JSObject* data, const Write& write);

    // Set once at construction; only locked on the main queue.
    const std::weak_ptr<WebKitPage> page_;
    // Whether the page shown took the extension's transport; written on the main queue.
    const std::shared_ptr<const std::atomic<bool>> extensionAttached_;
    // The page's memory files for long strings.
    const std::shared_ptr<MemoryFilePool> answerFiles_;
    // Answers posted to the main queue and not yet handed to the page.
    const std::shared_ptr<std::atomic<std::size_t>> waiting_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace vek
