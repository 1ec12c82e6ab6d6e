#pragma once

#include "Runtime/JSValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace vek {

// One call as the page sends it: {"id", "plugin", "method", "options"}.
struct CallMessage {
    JSValue callbackId;
    std::string pluginName;
    std::string methodName;
    JSObject options;
};

// Why a message is no call. When the message had a usable id, the call is
// answered with a rejection; otherwise the transport reports it.
struct MalformedMessage {
    JSValue callbackId;  // null when the message had none
    std::string reason;
};

[[nodiscard]] std::expected<CallMessage, MalformedMessage> parseCallMessage(std::string_view text);
[[nodiscard]] std::expected<CallMessage, MalformedMessage> parseCallMessage(const JSValue& message);

}  // namespace vek
