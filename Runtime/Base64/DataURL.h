#pragma once

#include "Platform/Foundation/Data.h"

#include <optional>
#include <string_view>

namespace vek {

// The bytes of data a page sends as text: either plain Base64 (decoded
// strictly, see base64Decode) or a data URL, "data:[<mediatype>][;base64],<data>".
//
// A data URL's scheme and its ";base64" marker are matched without regard to
// case, as browsers do; the media type is not looked at. Percent-escapes in the
// body are decoded first. With ";base64" the body must then be strict Base64;
// without it the bytes are the body itself (so "data:,a%20b" gives "a b").
// A data URL without its comma, or with a bad percent-escape, is malformed.
// None for malformed input.
[[nodiscard]] std::optional<Data> decodeBase64OrDataURL(std::string_view text);

}  // namespace vek
