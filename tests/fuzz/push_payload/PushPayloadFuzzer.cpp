// Push payloads as a sender writes them (`vekshell push`, the push socket):
// any text is refused with a reason or becomes a notification whose fields
// keep to their forms, and whose user info is the sender's custom keys as
// plain data, the same values the JSON library reads from the payload.
#include "Platform/UserNotifications/Desktop/PushPayload.h"
#include "Platform/Foundation/JSONTextWriter.h"
#include "tests/fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool holdsDate(const vek::JSValue& value)
{
    if (value.isDate()) {
        return true;
    }
    if (const vek::JSArray* array = value.asArray()) {
        for (const auto& element : *array) {
            if (holdsDate(element)) {
                return true;
            }
        }
    }
    if (const vek::JSObject* object = value.asObject()) {
        for (const auto& [key, element] : *object) {
            if (holdsDate(element)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto notification = vek::parsePushPayload(text);
    if (!notification) {
        vek::fuzz::check(!notification.error().empty(), "a payload refused without a reason");
        return 0;
    }
    const auto& content = notification->request().content();
    vek::fuzz::check(!notification->request().identifier().empty(), "a notification without an identifier");
    vek::fuzz::check(!content.badge || *content.badge >= 0, "a negative badge");
    for (const auto& action : content.actions) {
        vek::fuzz::check(!action.identifier.empty(), "an action without an identifier");
    }
    vek::fuzz::check(!content.userInfo.contains("aps"), "\"aps\" left in the user info");
    vek::fuzz::check(!holdsDate(vek::JSValue(content.userInfo)), "the sender's data read as a date");

    auto sent = nlohmann::json::parse(text, nullptr, false);
    vek::fuzz::check(sent.is_object(), "a payload the JSON library does not read as an object was taken");
    sent.erase("aps");
    std::string written;
    vek::appendJSON(written, content.userInfo);
    const auto userInfo = nlohmann::json::parse(written, nullptr, false);
    vek::fuzz::check(!userInfo.is_discarded() && vek::fuzz::sameData(sent, userInfo),
                     "the user info differs from the payload's custom keys");
    return 0;
}
