#pragma once

#include "Runtime/CallMessage.h"
#include "Runtime/ResultAndEventJSON.h"  // the answers the page receives
#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vek {

// A message from the page: a JSON object text carrying "secret". Returns the
// message without its secret when the secret is one of `acceptedSecrets`;
// otherwise why it was refused.
[[nodiscard]] std::expected<JSValue, std::string> openPageMessage(std::string_view text,
                                                                  std::span<const std::string_view> acceptedSecrets);

// An opened page message: its call when the text has the shape the page's
// client writes ({secret, id, plugin, method, options} with a string id,
// each once, nothing else), read in one pass; else the message as
// openPageMessage gives it, for the bridge to read.
using OpenedPageMessage = std::variant<CallMessage, JSValue>;

// openPageMessage, with the same refusals, and for the client's calls
// without the message as a value in between.
[[nodiscard]] std::expected<OpenedPageMessage, std::string> openPageCall(
    std::string_view text, std::span<const std::string_view> acceptedSecrets);

}  // namespace vek
