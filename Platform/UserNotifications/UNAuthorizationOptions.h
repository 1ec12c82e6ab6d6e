#pragma once

#include <cstdint>

namespace vek {

// What an application asks permission for. A bit set.
using UNAuthorizationOptions = std::uint64_t;

namespace UNAuthorizationOption {
inline constexpr UNAuthorizationOptions none = 0;
inline constexpr UNAuthorizationOptions badge = 1;
inline constexpr UNAuthorizationOptions sound = 2;
inline constexpr UNAuthorizationOptions alert = 4;
}  // namespace UNAuthorizationOption

}  // namespace vek
