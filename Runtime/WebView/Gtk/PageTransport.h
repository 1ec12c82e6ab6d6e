#pragma once

#include "Runtime/BridgeTransport.h"

#include <memory>

namespace vek {

class WebKitPage;

// The bridge's answers into a WebKit page. Any thread may call it: the
// answer is turned into JSON where it is sent (a large file result costs the
// plugin's thread, not the window's), then one hop to the main queue hands it
// to the page, which keeps the order each thread sent in. The page gets each
// answer by evaluating a call with the JSON as a literal: faster into the page
// than a message handler's reply or a custom-scheme fetch, measured from 8 to
// 64 MB (bench/webview), and no copy waits on the main queue.
class PageTransport final : public BridgeTransport {
public:
    explicit PageTransport(std::weak_ptr<WebKitPage> page) : page_(std::move(page)) {}

    void sendResult(CallResult result) override;
    void sendEvent(PluginEvent event) override;
    void reportMalformedMessage(std::string reason) override;
    void log(std::string_view line) override;

private:
    void deliver(std::string json);

    // Set once at construction; only locked on the main queue.
    const std::weak_ptr<WebKitPage> page_;
};

}  // namespace vek
