/*
 * Draws random bytes from the kernel and turns them into hex text or UUIDs. Both text functions
 * get their bytes from fillRandomBytes and pass its errno up unchanged, so a failure yields no
 * partial text.
 */
#include "Platform/Foundation/RandomBytes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace vek {

std::expected<void, int> fillRandomBytes(std::span<std::byte> buffer) noexcept
{
    // getrandom may return fewer bytes than asked for, so `filled` marks where the next call
    // continues. An empty buffer succeeds without a call.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave any bytes; the same request is made
            // again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<std::string, int> randomHexDigits(std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<std::byte> bytes(count);
    if (auto filled = fillRandomBytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::string text;
    text.reserve(2 * count);
    for (std::byte b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", so `count` bytes give 2 * count digits.
        text.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        text.push_back(digits[std::to_integer<unsigned>(b) & 0xf]);
    }
    return text;
}

std::expected<std::string, int> randomUUIDString()
{
    std::array<std::byte, 16> bytes{};
    if (auto filled = fillRandomBytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    // The version (4: random) and the variant (RFC 4122) take six of the bits.
    bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};
    // The top two bits become 10, so the fourth group starts with 8, 9, A or B: 0xF2 turns into
    // 0xB2.
    bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};
    auto at = [&](std::size_t i) { return std::to_integer<unsigned>(bytes[i]); };
    // 32 digits, 4 hyphens and the closing NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", at(0),
                  at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13), at(14),
                  at(15));
    return std::string(text);
}

}  // namespace vek
