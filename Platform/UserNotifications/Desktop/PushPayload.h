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
// The custom keys become the notification's user info. The notification gets
// a fresh random identifier.
[[nodiscard]] std::expected<UNNotification, std::string> parsePushPayload(std::string_view json);

// The largest payload a push may carry, in bytes.
inline constexpr std::size_t maximumPushPayloadSize = 64 * 1024;

// A random version-4 UUID in its textual form.
[[nodiscard]] std::string randomUUIDString();

}  // namespace vek
