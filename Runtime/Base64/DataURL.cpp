/*
 * Picks between strict Base64 decoding of the whole text and a split at the first comma, where the
 * end of the header decides how the body becomes bytes.
 */
#include "Runtime/Base64/DataURL.h"

#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Runtime/Base64/Base64.h"

#include <string>

namespace vek {

std::optional<Data> decodeBase64OrDataURL(std::string_view text)
{
    constexpr std::string_view scheme = "data:";
    constexpr std::string_view base64Marker = ";base64";
    // A colon is outside the Base64 alphabet, so no valid plain Base64 is taken for a URL here.
    if (text.size() < scheme.size() || !equalsIgnoringCase(text.substr(0, scheme.size()), scheme)) {
        return base64Decode(text);
    }
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = text.substr(scheme.size(), comma - scheme.size());
    std::string_view body = text.substr(comma + 1);
    // The size test comes first because the unsigned subtraction would wrap on a shorter header
    // and make substr throw.
    const bool isBase64 = header.size() >= base64Marker.size() &&
                          equalsIgnoringCase(header.substr(header.size() - base64Marker.size()), base64Marker);

    // Declared at this level because `body` may view it until the return.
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
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    return Data(bytes, bytes + body.size());
}

}  // namespace vek
