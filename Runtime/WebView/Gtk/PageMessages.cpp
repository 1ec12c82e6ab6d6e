#include "Runtime/WebView/Gtk/PageMessages.h"

#include "Platform/Foundation/JSONTextReader.h"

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

std::expected<JSValue, std::string> openPageMessage(std::string_view text,
                                                    std::span<const std::string_view> acceptedSecrets)
{
    auto message = parseJSONText(text);
    JSObject* object = message ? message->asObject() : nullptr;
    if (object == nullptr) {
        return std::unexpected(std::string("not a JSON object"));
    }
    auto secret = object->find("secret");
    if (secret == object->end() || !secret->second.isString()) {
        return std::unexpected(std::string("no secret"));
    }
    const std::string& given = *secret->second.asString();
    bool accepted = false;
    for (std::string_view known : acceptedSecrets) {
        // Every candidate is compared, whatever the outcome of the earlier ones.
        accepted = (!known.empty() && sameSecret(given, known)) || accepted;
    }
    if (!accepted) {
        return std::unexpected(std::string("wrong secret"));
    }
    object->erase(secret);
    return std::move(*message);
}

}  // namespace vek
