#pragma once

#include "Platform/Foundation/JSValue.h"

#include <optional>
#include <string>

namespace vek {

// The text a header or query parameter value is sent as: a string as it is, a Boolean
// as "true"/"false", a number as its shortest text; none for other values.
[[nodiscard]] std::optional<std::string> httpValueText(const JSValue& value);

}  // namespace vek
