#pragma once

#include <cstddef>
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

// Whether a tab counts as plain text for isPlainText.
enum class TabInText { refused, allowed };

// Whether `text` is well-formed UTF-8 without control characters: no byte below 0x20
// (but a tab, where `tab` allows it) and no DEL.
[[nodiscard]] bool isPlainText(std::string_view text, TabInText tab) noexcept;

[[nodiscard]] std::string_view name(StringEncoding encoding) noexcept;

// The UTF-8 sequence at `at` in `text`, whose lead byte is 0x80 or above: its length
// when it is well formed, else the length of its maximal ill-formed part (the part a
// decoder replaces with one U+FFFD). Overlong forms, surrogates and code points beyond
// U+10FFFF are ill formed, caught at the second byte. Inline: JSON text runs through
// it byte by byte.
struct UTF8Sequence {
    std::size_t length;
    bool valid;
};

[[nodiscard]] inline UTF8Sequence utf8SequenceAt(std::string_view text, std::size_t at) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            return {i, false};
        }
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return {i, false};
        }
    }
    return {length, true};
}

// The code point of a well-formed sequence (one utf8SequenceAt found valid).
[[nodiscard]] inline char32_t codePointOf(std::string_view text, std::size_t at, std::size_t length) noexcept
{
    // The lead byte keeps 5, 4 or 3 bits for a sequence of 2, 3 or 4 bytes.
    char32_t point = static_cast<unsigned char>(text[at]) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    }
    return point;
}

// Appends the UTF-8 form of a code point up to U+10FFFF (surrogates are the caller's
// to keep out).
inline void appendUTF8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

}  // namespace vek
