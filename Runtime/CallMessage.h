#pragma once

#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace vek {

// One call as the page sends it: {"id", "plugin", "method", "options"}. The
// id is a string or a number, which the answers carry back unchanged.
struct CallMessage {
    JSValue callbackId;
    std::string pluginName;
    std::string methodName;
    JSObject options;

    friend bool operator==(const CallMessage&, const CallMessage&) = default;
};

// Why a message is no call. When the message had a usable id, the call is
// answered with a rejection; otherwise the transport reports it.
struct MalformedMessage {
    JSValue callbackId;  // null when the message had none
    std::string reason;

    friend bool operator==(const MalformedMessage&, const MalformedMessage&) = default;
};

// An id that would not come back as it was sent makes the message one without
// a usable id: the call is not run and the transport reports it. From text,
// a number id must be written back digit for digit (2.5 and 7 are; 1.50,
// 1e2 and 18446744073709551617 are not); from a value, whose text is gone,
// it must be finite and, if whole, within 64-bit integers.
[[nodiscard]] std::expected<CallMessage, MalformedMessage> parseCallMessage(std::string_view text);
[[nodiscard]] std::expected<CallMessage, MalformedMessage> parseCallMessage(const JSValue& message);
// The same, taking the id, names and options out of the message instead of copying them.
[[nodiscard]] std::expected<CallMessage, MalformedMessage> parseCallMessage(JSValue&& message);

inline constexpr const char* unrepresentableCallIdReason =
    "message's \"id\" cannot be sent back as it came: use a string, an integer of 64 bits or a number in "
    "its shortest form";

// The value-only part of the id check: false for a number whose text cannot
// have been kept (not finite, or whole beyond 64-bit integers).
[[nodiscard]] bool callIdIsRepresentable(const JSValue& id);
// Whether a number id, written back, is `sentText`, the JSON text it was read
// from. A string id is always true: it comes back as the same string.
[[nodiscard]] bool callIdComesBackAsSent(const JSValue& id, std::string_view sentText);

}  // namespace vek
