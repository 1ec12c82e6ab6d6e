#include "Runtime/Base64/DataURL.h"

#include "Runtime/Base64/Base64.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vek {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c)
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

// "%HH" escapes decoded; none when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecodeStrictly(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

}  // namespace

std::optional<Data> decodeBase64OrDataURL(std::string_view text)
{
    constexpr std::string_view scheme = "data:";
    constexpr std::string_view base64Marker = ";base64";
    if (text.size() < scheme.size() || !equalsIgnoringCase(text.substr(0, scheme.size()), scheme)) {
        return base64Decode(text);
    }
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = text.substr(scheme.size(), comma - scheme.size());
    std::string_view body = text.substr(comma + 1);
    const bool isBase64 = header.size() >= base64Marker.size() &&
                          equalsIgnoringCase(header.substr(header.size() - base64Marker.size()), base64Marker);

    std::string unescaped;
    if (body.find('%') != std::string_view::npos) {
        auto decoded = percentDecodeStrictly(body);
        if (!decoded) {
            return std::nullopt;
        }
        unescaped = std::move(*decoded);
        body = unescaped;
    }
    if (isBase64) {
        return base64Decode(body);
    }
    return Data(body.begin(), body.end());
}

}  // namespace vek
