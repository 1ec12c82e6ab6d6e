#pragma once

#include <cstddef>
#include <expected>
#include <span>

namespace vek {

// Fills the buffer from the kernel's random source; errno when it cannot.
[[nodiscard]] std::expected<void, int> fillRandomBytes(std::span<std::byte> buffer) noexcept;

}  // namespace vek
