#include "Runtime/WebView/Gtk/PageTransport.h"

#include "Platform/Dispatch/DispatchQueue.h"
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
    // The script is built here, on the sender's thread; the main queue only
    // hands it to WebKit.
    std::string script;
    script.reserve(json.size() + 40);
    script += "window.__vekshellNative.receive(";
    script += json;
    script += ");";
    json = std::string();
    DispatchQueue::main().async([page = page_, script = std::move(script)] {
        if (auto p = page.lock()) {
            p->evaluate(script);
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
