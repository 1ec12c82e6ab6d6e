#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The value of a hexadecimal digit of either case; -1 for any other character.
[[nodiscard]] constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes percentEncode leaves as they are: ASCII letters and digits, which every
// URL component allows, and the punctuation given. Every other byte, non-ASCII ones
// included, is escaped.
class PercentEncodingAllowedSet {
public:
    constexpr explicit PercentEncodingAllowedSet(std::string_view punctuation) noexcept
    {
        for (int c = 0; c < 128; ++c) {
            allowed_[static_cast<std::size_t>(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }
        for (char c : punctuation) {
            allowed_[static_cast<unsigned char>(c)] = true;
        }
    }

    [[nodiscard]] constexpr bool contains(char c) const noexcept { return allowed_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> allowed_{};
};

// Letters, digits and "-._~": what stays of a query key or value, so "&", "=" and "+"
// cannot change its meaning.
inline constexpr PercentEncodingAllowedSet urlUnreservedAllowed("-._~");
// What a URL path may hold as it is: the unreserved characters, the sub-delimiters,
// ":", "@" and "/".
inline constexpr PercentEncodingAllowedSet urlPathAllowed("-._~!$&'()*+,;=:@/");

// Escapes every byte outside `allowed` as "%HH" with upper-case digits.
[[nodiscard]] std::string percentEncode(std::string_view text, const PercentEncodingAllowedSet& allowed);
// percentEncode's text appended to `out`.
void appendPercentEncoded(std::string& out, std::string_view text, const PercentEncodingAllowedSet& allowed);
// percentEncode with the characters of a URL path.
[[nodiscard]] std::string percentEncodePath(std::string_view path);

// Decodes "%HH" escapes; a "%" not followed by two hex digits is copied as it is.
[[nodiscard]] std::string percentDecode(std::string_view text);
// Decodes "%HH" escapes; none when a "%" is not followed by two hex digits.
[[nodiscard]] std::optional<std::string> percentDecodeStrictly(std::string_view text);

}  // namespace vek
