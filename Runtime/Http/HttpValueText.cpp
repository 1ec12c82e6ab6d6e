/*
 * Turns a scalar value into text by testing its type in turn; arrays, objects and other kinds give
 * nullopt, which callers treat as "skip this value".
 */
#include "Runtime/Http/HttpValueText.h"

#include <fmt/format.h>

namespace vek {

std::optional<std::string> httpValueText(const JSValue& value)
{
    if (const auto* text = value.asString()) {
        return *text;
    }
    if (const auto* flag = value.asBool()) {
        return *flag ? "true" : "false";
    }
    if (value.isInteger()) {
        return std::to_string(*value.asInteger());
    }
    if (value.isDouble()) {
        return fmt::format("{}", *value.asNumber());
    }
    return std::nullopt;
}

}  // namespace vek
