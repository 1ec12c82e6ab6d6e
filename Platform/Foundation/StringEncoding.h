#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"

namespace vek {

// Text is held as UTF-8 in std::string; these encodings are what it is stored as in files.
//
// UTF-16 is little-endian. Text written as a whole file starts with the byte-order mark
// FF FE; text appended to a file is written without one, so that the file still reads
// back as one text. Reading honours a leading mark of either byte order (FF FE or FE FF)
// and drops it; bytes without a mark are read as little-endian, which is what pieces
// from the middle of a file we wrote look like.
//
// ASCII is strict both ways: bytes above 127 do not decode and characters above U+007F
// do not encode, so whatever encodes reads back unchanged.
enum class StringEncoding {
    ascii,
    utf8,
    utf16,
};

enum class ByteOrderMark {
    include,  // a whole text: UTF-16 gets FF FE in front
    omit,     // a continuation of a text already stored
};

// Bytes to text; no value when the bytes are not valid in the encoding.
[[nodiscard]] std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes, StringEncoding encoding);

// Text to bytes without lossy conversion; no value when the text is not valid UTF-8 or
// holds a character the encoding cannot represent.
[[nodiscard]] std::optional<Data> encodeString(std::string_view text, StringEncoding encoding,
                                               ByteOrderMark mark = ByteOrderMark::include);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
[[nodiscard]] bool isValidUTF8(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] bool isValidUTF8(std::string_view text) noexcept;
[[nodiscard]] bool isASCII(std::span<const std::uint8_t> bytes) noexcept;

[[nodiscard]] std::string_view name(StringEncoding encoding) noexcept;

}  // namespace vek
