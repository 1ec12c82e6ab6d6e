#include "Platform/Foundation/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace vek {

std::expected<void, int> fillRandomBytes(std::span<std::byte> buffer) noexcept
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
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
        text.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        text.push_back(digits[std::to_integer<unsigned>(b) & 0xf]);
    }
    return text;
}

}  // namespace vek
