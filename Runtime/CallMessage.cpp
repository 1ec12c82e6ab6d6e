#include "Runtime/CallMessage.h"

#include "Runtime/JSONText.h"

namespace vek {
namespace {

// Out of line: inlined into the parser, GCC 12's -O3 flow analysis takes the
// moved JSValue's inactive alternatives for uninitialised reads.
[[gnu::noinline]] std::unexpected<MalformedMessage> malformed(JSValue callbackId, const char* reason)
{
    return std::unexpected(MalformedMessage{std::move(callbackId), reason});
}

}  // namespace

std::expected<CallMessage, MalformedMessage> parseCallMessage(std::string_view text)
{
    // The same one-pass reader the page and the simulator use.
    auto value = parseJSONText(text);
    if (!value) {
        return malformed(JSValue(), "message is not valid JSON");
    }
    return parseCallMessage(*value);
}

std::expected<CallMessage, MalformedMessage> parseCallMessage(const JSValue& message)
{
    const auto* object = message.asObject();
    if (object == nullptr) {
        return malformed(JSValue(), "message is not a JSON object");
    }
    auto field = [&](std::string_view key) -> const JSValue* {
        auto it = object->find(key);
        return it == object->end() ? nullptr : &it->second;
    };
    const JSValue* id = field("id");
    if (id == nullptr || !(id->isString() || id->isNumber())) {
        return malformed(JSValue(), "message has no \"id\" (string or number)");
    }
    const JSValue* plugin = field("plugin");
    if (plugin == nullptr || plugin->asString() == nullptr) {
        return malformed(*id, "message has no \"plugin\" string");
    }
    const JSValue* method = field("method");
    if (method == nullptr || method->asString() == nullptr) {
        return malformed(*id, "message has no \"method\" string");
    }
    CallMessage call{*id, *plugin->asString(), *method->asString(), {}};
    if (const JSValue* options = field("options"); options != nullptr && !options->isNull()) {
        if (options->asObject() == nullptr) {
            return malformed(*id, "\"options\" must be an object");
        }
        call.options = *options->asObject();
    }
    return call;
}

}  // namespace vek
