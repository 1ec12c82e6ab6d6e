#pragma once

#include "Runtime/CallResult.h"
#include "Platform/Foundation/JSValue.h"

#include <string>
#include <string_view>

namespace vek {

struct PluginEvent {
    std::string pluginName;
    std::string eventName;
    JSObject data;
    // True when the plugin asked for the event to wait for a listener.
    bool retained = false;
};

// Where the bridge's answers go: the page in a window, or standard output in
// the simulator. Called from any thread; an implementation keeps the order of
// what one thread sends.
class BridgeTransport {
public:
    virtual ~BridgeTransport() = default;
    virtual void sendResult(CallResult result) = 0;
    // True when sendResult takes a result whose string is streamed
    // (CallResult::streamed) and makes it on its way out.
    [[nodiscard]] virtual bool takesStreamedStrings() const { return false; }
    virtual void sendEvent(PluginEvent event) = 0;
    // A message that could not be read well enough to answer it as a call.
    virtual void reportMalformedMessage(std::string reason) = 0;
    virtual void log(std::string_view line) = 0;
};

}  // namespace vek
