#pragma once

#include "vekshell/JSValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vek {

// What a rejection carries to the page: a message and, each optional, a code
// and data. The error object a plugin may attach stays on the native side
// (`cause`), where the log and tests can read it.
struct CallError {
    std::string message;
    std::optional<std::string> code;
    std::optional<JSObject> data;
    std::optional<std::string> cause;
};

// A string of a result that is made while it goes out: text too large to make
// whole before any of it is sent, such as a file's contents. `write` hands the
// text to `piece` in order, in pieces that each end between two UTF-8
// characters and stay valid only during their call; it answers the call's
// rejection when the text cannot be made to its end, which may be after some
// pieces went out.
struct StreamedString {
    using Piece = std::function<void(std::string_view piece)>;
    std::function<std::expected<void, CallError>(const Piece& piece)> write;
    // The text's length when it is known before the text is made, else 0: a
    // responder may make room for it once. The text may still come out shorter
    // or longer (a file that changes while it is read).
    std::size_t sizeHint = 0;

    // The whole text, made at once: for a responder that cannot take it in
    // pieces. Without `write` it is empty.
    [[nodiscard]] std::expected<std::string, CallError> whole() const
    {
        std::string text;
        if (write) {
            if (auto made = write([&text](std::string_view piece) { text += piece; }); !made) {
                return std::unexpected(std::move(made.error()));
            }
        }
        return text;
    }
};

// One settlement of a call, as the bridge hands it to its transport.
struct CallResult {
    JSValue callbackId;
    std::string pluginName;
    std::string methodName;
    bool success = false;
    // True when the call stays open for more results.
    bool keepAlive = false;
    std::optional<JSObject> data;  // resolve: absent when resolved with no data
    std::optional<CallError> error;  // reject
    // resolve: the string of `data` under `key`, made while it goes out. Only a
    // responder that takes streamed strings gets one (PluginCall), and always
    // with its `write`.
    struct Streamed {
        std::string key;
        StreamedString text;
    };
    std::optional<Streamed> streamed;
};

// The code of calls settled as unimplemented, and of calls the bridge cannot route.
inline constexpr const char* unimplementedCode = "UNIMPLEMENTED";

}  // namespace vek
