#include "Runtime/WebView/Gtk/PageMessages.h"

#include <nlohmann/json.hpp>

namespace vek {
namespace {

// Compares without stopping at the first difference, so that the time taken
// tells nothing about how much of a guess was right.
bool sameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

std::string resultMessageJSON(const CallResult& result)
{
    nlohmann::json message = {
        {"type", "result"},
        {"id", toJSON(result.callbackId)},
        {"success", result.success},
        {"keepAlive", result.keepAlive},
    };
    if (result.success) {
        if (result.data) {
            message["data"] = toJSON(*result.data);
        }
    } else {
        nlohmann::json error = nlohmann::json::object();
        if (result.error) {
            error["message"] = result.error->message;
            if (result.error->code) {
                error["code"] = *result.error->code;
            }
            if (result.error->data) {
                error["data"] = toJSON(*result.error->data);
            }
        } else {
            error["message"] = "Unknown error";
        }
        message["error"] = std::move(error);
    }
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string eventMessageJSON(const PluginEvent& event)
{
    const nlohmann::json message = {
        {"type", "event"},
        {"plugin", event.pluginName},
        {"event", event.eventName},
        {"data", toJSON(event.data)},
        {"retained", event.retained},
    };
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<JSValue, std::string> openPageMessage(std::string_view text,
                                                    const std::vector<std::string>& acceptedSecrets)
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::unexpected(std::string("not a JSON object"));
    }
    auto secret = json.find("secret");
    if (secret == json.end() || !secret->is_string()) {
        return std::unexpected(std::string("no secret"));
    }
    const auto& given = secret->get_ref<const std::string&>();
    bool accepted = false;
    for (const std::string& known : acceptedSecrets) {
        // Every candidate is compared, whatever the outcome of the earlier ones.
        accepted = (!known.empty() && sameSecret(given, known)) || accepted;
    }
    if (!accepted) {
        return std::unexpected(std::string("wrong secret"));
    }
    json.erase(secret);
    return fromJSON(json);
}

}  // namespace vek
