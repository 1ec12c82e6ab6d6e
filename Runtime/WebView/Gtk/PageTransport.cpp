#include "Runtime/WebView/Gtk/PageTransport.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/WebView/Gtk/BridgeScript.h"
#include "Runtime/WebView/Gtk/PageMessages.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"

namespace vek {

void PageTransport::sendResult(CallResult result)
{
    deliver(resultMessageJSON(result));
}

void PageTransport::sendEvent(PluginEvent event)
{
    deliver(eventMessageJSON(event));
}

void PageTransport::deliver(std::string json)
{
    if (json.size() <= WebKitPage::evaluateLimit) {
        std::string script;
        script.reserve(json.size() + 40);
        script += "window.__vekshellNative.receive(";
        script += json;
        script += ");";
        DispatchQueue::main().async([page = page_, script = std::move(script)] {
            if (auto p = page.lock()) {
                p->evaluate(script);
            }
        });
        return;
    }
    DispatchQueue::main().async([page = page_, token = randomToken(), json = std::move(json)]() mutable {
        if (auto p = page.lock()) {
            p->offerAnswer(std::move(token), std::move(json));
        }
    });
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
