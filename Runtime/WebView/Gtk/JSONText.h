#pragma once

#include "Runtime/JSValue.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vek {

// JSON text of JS values, written and read in one pass with long strings
// copied in bulk: a file's contents as Base64 crosses the bridge as one
// string of many megabytes, and a general JSON library costs several times
// the transfer itself there. Same forms as toJSON/fromJSON: a date is
// {"$date": milliseconds}, an integer stays an integer.
//
// Writing replaces bytes that are not UTF-8 with U+FFFD and escapes U+2028 and
// U+2029, so that the text is also a valid JavaScript literal.
void appendJSON(std::string& out, const JSValue& value);
void appendJSON(std::string& out, const JSObject& object);
void appendJSONString(std::string& out, std::string_view text);

// Reads one JSON value (surrounded by optional white space). Nesting deeper
// than `maxDepth` is refused rather than risking the stack.
[[nodiscard]] std::expected<JSValue, std::string> parseJSONText(std::string_view text, std::size_t maxDepth = 256);

}  // namespace vek
