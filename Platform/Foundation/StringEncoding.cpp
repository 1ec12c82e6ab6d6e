/*
 * Checks text and converts it between the UTF-8 held in memory and the ASCII, UTF-8 or UTF-16
 * bytes of a file. decodeString and encodeString validate the whole input and give no value rather
 * than a partial or repaired result. ASCII and UTF-8 need only a check and a copy, while UTF-16 is
 * converted one code point at a time. The sequence rules come from utf8SequenceAt, which the
 * validator and the encoder share, so both accept the same text.
 */
#include "Platform/Foundation/StringEncoding.h"

#include <algorithm>
#include <cstring>

namespace vek {

bool isASCII(std::span<const std::uint8_t> bytes) noexcept
{
    std::size_t i = 0;
    // Eight bytes at a time: any set high bit means a non-ASCII byte.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        // memcpy reads the word without needing the data to be aligned. Byte order doesn't matter,
        // as the mask is the same for each byte.
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ULL) {
            return false;
        }
    }
    // The last bytes that don't fill a word: 19 bytes make two words and three single steps. Empty
    // input counts as ASCII.
    for (; i < bytes.size(); ++i) {
        if (bytes[i] & 0x80) {
            return false;
        }
    }
    return true;
}

namespace {

// Accepts only whole units and properly paired surrogates. The mark picks the byte order and isn't
// part of the text, so input of just FF FE decodes to an empty string.
std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes)
{
    bool bigEndian = false;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        bytes = bytes.subspan(2);
    }
    // After this check unitAt can read bytes[i + 1] for every even i below the size.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    auto unitAt = [&](std::size_t i) -> char16_t {
        return bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                         : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    };
    std::string out;
    // Exact for ASCII text, one byte per unit; other text may make the string grow.
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 2 >= bytes.size()) {
                return std::nullopt;
            }
            char16_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low surrogate; the loop's own step skips the high one.
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high one before it stands for no character.
            return std::nullopt;
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

// Walks UTF-8, calling emit(codePoint) for each character; false on malformed input.
template <class Emit>
bool forEachCodePoint(std::string_view text, Emit&& emit)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            emit(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        const UTF8Sequence sequence = utf8SequenceAt(text, i);
        // Characters before the bad sequence have already been emitted, so a caller must discard
        // its output on false.
        if (!sequence.valid) {
            return false;
        }
        emit(codePointOf(text, i, sequence.length));
        i += sequence.length;
    }
    return true;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(std::span<const std::uint8_t> bytes) noexcept
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool isValidUTF8(std::span<const std::uint8_t> bytes) noexcept
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Skip ASCII runs eight bytes at a time; most text is mostly ASCII.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL) {
                break;
            }
            i += 8;
        }
        // The run of words may have ended exactly at the end, and bytes[i] must not be read there.
        if (i >= n) {
            break;
        }
        // An ASCII byte in a word that also holds a non-ASCII one. After this single step the word
        // test is tried again from the next byte.
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const UTF8Sequence sequence = utf8SequenceAt(textOf(bytes), i);
        if (!sequence.valid) {
            return false;
        }
        i += sequence.length;
    }
    return true;
}

bool isValidUTF8(std::string_view text) noexcept
{
    return isValidUTF8(bytesOf(text));
}

bool isPlainText(std::string_view text, TabInText tab) noexcept
{
    const bool hasControl = std::any_of(text.begin(), text.end(), [tab](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast. Line breaks are refused whatever `tab` says.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && !(byte == '\t' && tab == TabInText::allowed)) || byte == 0x7f;
    });
    return !hasControl && isValidUTF8(text);
}

std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes, StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::ascii:
        if (!isASCII(bytes)) {
            return std::nullopt;
        }
        // ASCII bytes are already valid UTF-8, so they are copied as they are.
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    case StringEncoding::utf8:
        if (!isValidUTF8(bytes)) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    case StringEncoding::utf16:
        return decodeUTF16(bytes);
    }
    return std::nullopt;
}

std::optional<Data> encodeString(std::string_view text, StringEncoding encoding, ByteOrderMark mark)
{
    const auto bytes = bytesOf(text);
    switch (encoding) {
    case StringEncoding::ascii:
        if (!isASCII(bytes)) {
            return std::nullopt;
        }
        return Data(bytes.begin(), bytes.end());
    case StringEncoding::utf8:
        if (!isValidUTF8(bytes)) {
            return std::nullopt;
        }
        return Data(bytes.begin(), bytes.end());
    case StringEncoding::utf16: {
        Data out;
        // An upper bound: an ASCII byte grows to two bytes, longer sequences need no more than
        // twice their size, and the mark takes two.
        out.reserve(text.size() * 2 + 2);
        if (mark == ByteOrderMark::include) {
            out.push_back(0xFF);
            out.push_back(0xFE);
        }
        auto putUnit = [&out](char32_t unit) {
            out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        };
        const bool valid = forEachCodePoint(text, [&](char32_t c) {
            if (c >= 0x10000) {
                // Splits the 20 bits left after the subtraction: U+1F600 gives 0xF600, so units
                // D83D and DE00, stored as 3D D8 00 DE.
                c -= 0x10000;
                putUnit(0xD800 + (c >> 10));
                putUnit(0xDC00 + (c & 0x3FF));
            } else {
                putUnit(c);
            }
        });
        // Units written before the malformed sequence are dropped with `out`.
        if (!valid) {
            return std::nullopt;
        }
        return out;
    }
    }
    return std::nullopt;
}

std::string_view name(StringEncoding encoding) noexcept
{
    switch (encoding) {
    case StringEncoding::ascii:
        return "ASCII";
    case StringEncoding::utf8:
        return "UTF-8";
    case StringEncoding::utf16:
        return "UTF-16";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

}  // namespace vek
