#pragma once

#include <cstdint>

namespace vek {

// How a notification that arrives while the application is in front is shown.
// A bit set; the values are the ones the web layer and stored settings use.
using UNNotificationPresentationOptions = std::uint64_t;

namespace UNNotificationPresentationOption {
inline constexpr UNNotificationPresentationOptions none = 0;
inline constexpr UNNotificationPresentationOptions badge = 1;
inline constexpr UNNotificationPresentationOptions sound = 2;
inline constexpr UNNotificationPresentationOptions alert = 4;
inline constexpr UNNotificationPresentationOptions list = 8;
inline constexpr UNNotificationPresentationOptions banner = 16;
}  // namespace UNNotificationPresentationOption

}  // namespace vek
