#pragma once

#include "vekshell/JSValue.h"

#include <optional>
#include <string>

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
};

// The code of calls settled as unimplemented, and of calls the bridge cannot route.
inline constexpr const char* unimplementedCode = "UNIMPLEMENTED";

}  // namespace vek
