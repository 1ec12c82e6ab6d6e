#include "Platform/Foundation/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>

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

}  // namespace vek
