#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include "Runtime/JSValue.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <array>
#include <cstdio>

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
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return std::unexpected("the payload is not JSON");
    }
    if (!json.is_object()) {
        return std::unexpected("the payload must be a JSON object");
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
            if (!aps["badge"].is_number_integer()) {
                return std::unexpected("\"aps.badge\" must be an integer");
            }
            content.badge = aps["badge"].get<std::int64_t>();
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
    nlohmann::json custom = json;
    custom.erase("aps");
    content.userInfo = *fromJSON(custom).asObject();
    return UNNotification(UNNotificationRequest(randomUUIDString(), std::move(content)));
}

}  // namespace vek
