#pragma once

#include "Platform/UserNotifications/UNNotificationContent.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The content fields that a push payload and the simulator's notification lines
// share, read by the same rules. `path` names the object in error messages
// ("aps.alert." gives "\"aps.alert.title\" must be a string"); "" for the top level.

// "title", "subtitle" and "body" of `object`: an absent or null key leaves the field
// empty; anything but a string is refused.
[[nodiscard]] std::expected<void, std::string> readNotificationTexts(const nlohmann::json& object,
                                                                     std::string_view path,
                                                                     UNNotificationContent& content);

// "badge" of `object`, a launcher entry's count: 0 (none shown) up to the largest
// 64-bit count; none when absent or null. Anything else (a negative or larger number,
// a fraction, a string) is refused rather than wrapped or clamped, so that the sender
// learns of it.
[[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> readNotificationBadge(
    const nlohmann::json& object, std::string_view path);

}  // namespace vek
