#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vek {

// Fills the buffer from the kernel's random source; errno when it cannot.
[[nodiscard]] std::expected<void, int> fillRandomBytes(std::span<std::byte> buffer) noexcept;

// `count` random bytes as lower-case hex digits (for unique names); errno when the
// random source fails.
[[nodiscard]] std::expected<std::string, int> randomHexDigits(std::size_t count);

// A random version-4 UUID in its textual form, upper-case hex digits; errno when the
// random source fails.
[[nodiscard]] std::expected<std::string, int> randomUUIDString();

}  // namespace vek
