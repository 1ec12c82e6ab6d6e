/*
 * Reads the shared notification fields out of parsed JSON, reporting a wrong type or range as a
 * message that names the offending key.
 */
#include "Platform/UserNotifications/NotificationJSONReader.h"

#include <limits>
#include <utility>

namespace vek {
namespace {

// Adds no separator, so a non-empty path must bring its own trailing dot.
std::string quoted(std::string_view path, std::string_view key)
{
    std::string name = "\"";
    name.append(path).append(key).append("\"");
    return name;
}

}  // namespace

std::expected<void, std::string> readNotificationTexts(const nlohmann::json& object, std::string_view path,
                                                      UNNotificationContent& content)
{
    // Fields are written as they are read: when "body" is refused, title and subtitle are already
    // set in `content`.
    for (auto [key, field] : {std::pair{"title", &content.title}, std::pair{"subtitle", &content.subtitle},
                              std::pair{"body", &content.body}}) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            return std::unexpected(quoted(path, key) + " must be a string");
        }
        *field = it->get<std::string>();
    }
    return {};
}

std::expected<std::optional<std::int64_t>, std::string> readNotificationBadge(const nlohmann::json& object,
                                                                             std::string_view path)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    auto it = object.find("badge");
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    // The JSON library keeps a number above INT64_MAX as unsigned; one too large for
    // any integer type is floating point, and refused with the fractions.
    if (it->is_number_unsigned()) {
        // Compared while still unsigned, since the cast is only exact up to the limit:
        // 9223372036854775807 is returned, 9223372036854775808 falls through to the error.
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(largest)) {
            return static_cast<std::int64_t>(value);
        }
    } else if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= 0) {
            return value;
        }
    }
    return std::unexpected(quoted(path, "badge") + " must be an integer from 0 to " + std::to_string(largest));
}

}  // namespace vek
