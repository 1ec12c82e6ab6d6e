#pragma once

#include "Platform/UserNotifications/UNNotification.h"

#include <expected>
#include <string>
#include <string_view>

namespace vek {

// A push as senders write it:
//   {"aps": {"alert": {"title", "subtitle", "body"} | "body text",
//            "badge": N, "sound": "name",
//            "actions": [{"id", "title", "textInput": bool}, ...]},
//    ...custom keys}
// The custom keys become the notification's user info, as plain data (an
// object {"$date": n} stays an object). "aps.badge" must be 0 or more and fit
// in 64 bits; a payload outside these forms is refused with the reason. The
// notification gets a fresh random identifier (randomUUIDString).
[[nodiscard]] std::expected<UNNotification, std::string> parsePushPayload(std::string_view json);

// The largest payload a push may carry, in bytes.
inline constexpr std::size_t maximumPushPayloadSize = 64 * 1024;
// The deepest nesting of arrays and objects a payload may have.
inline constexpr std::size_t maximumPushNesting = 64;

}  // namespace vek
