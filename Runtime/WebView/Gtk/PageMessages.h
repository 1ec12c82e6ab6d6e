#pragma once

#include "Runtime/ResultAndEventJSON.h"  // the answers the page receives
#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vek {

// A message from the page: a JSON object text carrying "secret". Returns the
// message without its secret when the secret is one of `acceptedSecrets`;
// otherwise why it was refused.
[[nodiscard]] std::expected<JSValue, std::string> openPageMessage(std::string_view text,
                                                                  std::span<const std::string_view> acceptedSecrets);

}  // namespace vek
