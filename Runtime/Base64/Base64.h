#pragma once

#include "Platform/Foundation/Data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vek {

// Standard Base64: the RFC 4648 alphabet, "=" fill characters, no line breaks.
// Encodes straight from the caller's buffer into the result, with no copy in
// between, so a large file read costs one pass.
[[nodiscard]] std::string base64Encode(std::span<const std::uint8_t> bytes);
// Writes the text of `bytes`, exactly base64EncodedLength(bytes.size()) characters, at
// `out`, and nothing beyond them.
void base64EncodeInto(std::span<const std::uint8_t> bytes, char* out);
// Appends the text of `bytes` to `text`. Pieces of whole groups of three bytes (all but
// the last) append up to the text of all of them; with the capacity reserved ahead
// the text is never copied.
void base64Append(std::string& text, std::span<const std::uint8_t> bytes);
// The length of base64Encode's result for `byteCount` bytes.
[[nodiscard]] std::size_t base64EncodedLength(std::size_t byteCount) noexcept;

// Strict decoding of standard Base64: the length must be a multiple of four,
// only alphabet characters may appear, and "=" only as one or two fill
// characters at the very end. Whitespace and line breaks count as malformed.
// Empty text decodes to no bytes. None for anything malformed.
[[nodiscard]] std::optional<Data> base64Decode(std::string_view text);

}  // namespace vek
