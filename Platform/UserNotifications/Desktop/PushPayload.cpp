#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include "Runtime/JSONText.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace vek {
namespace {

std::expected<void, std::string> readText(const nlohmann::json& object, const char* key, std::string& into)
{
    if (!object.contains(key) || object[key].is_null()) {
        return {};
    }
    if (!object[key].is_string()) {
        return std::unexpected(std::string("\"aps.alert.") + key + "\" must be a string");
    }
    into = object[key].get<std::string>();
    return {};
}

std::expected<std::vector<UNNotificationAction>, std::string> parseActions(const nlohmann::json& list)
{
    const std::string shape = "\"aps.actions\" must be an array of {\"id\", \"title\", \"textInput\"} objects";
    if (!list.is_array()) {
        return std::unexpected(shape);
    }
    std::vector<UNNotificationAction> actions;
    for (const auto& item : list) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || item["id"].get<std::string>().empty() ||
            (item.contains("title") && !item["title"].is_string()) ||
            (item.contains("textInput") && !item["textInput"].is_boolean())) {
            return std::unexpected(shape);
        }
        UNNotificationAction action;
        action.identifier = item["id"].get<std::string>();
        action.title = item.value("title", action.identifier);
        action.textInput = item.value("textInput", false);
        actions.push_back(std::move(action));
    }
    return actions;
}

// A badge is a launcher entry's count: 0 (none shown) up to the largest
// 64-bit count. Anything else is refused rather than wrapped or clamped, so
// that the sender learns of it.
std::expected<std::int64_t, std::string> readBadge(const nlohmann::json& badge)
{
    const std::string range = "\"aps.badge\" must be an integer from 0 to " +
                              std::to_string(std::numeric_limits<std::int64_t>::max());
    if (badge.is_number_unsigned()) {
        const auto value = badge.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(range);
        }
        return static_cast<std::int64_t>(value);
    }
    if (badge.is_number_integer()) {
        const auto value = badge.get<std::int64_t>();
        if (value < 0) {
            return std::unexpected(range);
        }
        return value;
    }
    // A number too large for any integer type is read as floating point.
    return std::unexpected(range);
}

}  // namespace

std::string randomUUIDString()
{
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::expected<UNNotification, std::string> parsePushPayload(std::string_view text)
{
    if (text.size() > maximumPushPayloadSize) {
        return std::unexpected("the payload is larger than " + std::to_string(maximumPushPayloadSize) + " bytes");
    }
    // Read once as data, with the nesting bounded (a 64 KiB payload could
    // otherwise nest deeper than a stack takes), for the custom keys; the
    // "aps" fields are picked from the JSON library's form.
    auto data = parseJSONText(text, JSONDates::plain, maximumPushNesting);
    if (!data) {
        return std::unexpected("the payload is not JSON (" + data.error() + ")");
    }
    JSObject* custom = data->asObject();
    if (custom == nullptr) {
        return std::unexpected("the payload must be a JSON object");
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::unexpected("the payload is not JSON");
    }
    UNNotificationContent content;
    if (json.contains("aps")) {
        const auto& aps = json["aps"];
        if (!aps.is_object()) {
            return std::unexpected("\"aps\" must be an object");
        }
        if (aps.contains("alert")) {
            const auto& alert = aps["alert"];
            if (alert.is_string()) {
                content.body = alert.get<std::string>();
            } else if (alert.is_object()) {
                for (auto [key, field] : {std::pair{"title", &content.title}, std::pair{"subtitle", &content.subtitle},
                                          std::pair{"body", &content.body}}) {
                    if (auto read = readText(alert, key, *field); !read) {
                        return std::unexpected(read.error());
                    }
                }
            } else if (!alert.is_null()) {
                return std::unexpected("\"aps.alert\" must be a string or an object");
            }
        }
        if (aps.contains("badge") && !aps["badge"].is_null()) {
            auto badge = readBadge(aps["badge"]);
            if (!badge) {
                return std::unexpected(badge.error());
            }
            content.badge = *badge;
        }
        if (aps.contains("sound") && !aps["sound"].is_null()) {
            if (!aps["sound"].is_string()) {
                return std::unexpected("\"aps.sound\" must be a string");
            }
            content.sound = aps["sound"].get<std::string>();
        }
        if (aps.contains("actions") && !aps["actions"].is_null()) {
            auto actions = parseActions(aps["actions"]);
            if (!actions) {
                return std::unexpected(actions.error());
            }
            content.actions = std::move(*actions);
        }
    }
    // The sender's keys are data: an object such as {"$date": 1} stays an object.
    custom->erase("aps");
    content.userInfo = std::move(*custom);
    return UNNotification(UNNotificationRequest(randomUUIDString(), std::move(content)));
}

}  // namespace vek
