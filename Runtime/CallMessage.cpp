#include "Runtime/CallMessage.h"

#include "Platform/Foundation/JSONTextReader.h"
#include "Platform/Foundation/JSONTextWriter.h"

#include <cmath>

namespace vek {
namespace {

// Out of line: inlined into the parser, GCC 12's -O3 flow analysis takes the
// moved JSValue's inactive alternatives for uninitialised reads.
[[gnu::noinline]] std::unexpected<MalformedMessage> malformed(JSValue callbackId, const char* reason)
{
    return std::unexpected(MalformedMessage{std::move(callbackId), reason});
}

}  // namespace

bool callIdIsRepresentable(const JSValue& id)
{
    const auto* number = std::get_if<double>(&id.storage());
    if (number == nullptr) {
        return true;
    }
    // Beyond 64-bit integers a whole number was an integer too large (2^64 and
    // 2^64 + 1 read alike) or an exponent form: it would come back as another
    // text, and another text names another call.
    constexpr double integerLimit = 9223372036854775808.0;
    return std::isfinite(*number) && !(std::trunc(*number) == *number && std::fabs(*number) >= integerLimit);
}

bool callIdComesBackAsSent(const JSValue& id, std::string_view sentText)
{
    if (!id.isNumber()) {
        return true;
    }
    std::string written;
    appendJSON(written, id);
    return written == sentText;
}

std::expected<CallMessage, MalformedMessage> parseCallMessage(std::string_view text)
{
    // The same one-pass reader the page and the simulator use.
    auto parsed = parseJSONTextKeepingMember(text, "id");
    if (!parsed) {
        return malformed(JSValue(), "message is not valid JSON");
    }
    if (const auto* object = parsed->value.asObject(); object != nullptr && parsed->memberText) {
        if (auto id = object->find("id"); id != object->end() && !callIdComesBackAsSent(id->second, *parsed->memberText)) {
            return malformed(JSValue(), unrepresentableCallIdReason);
        }
    }
    return parseCallMessage(std::move(parsed->value));
}

namespace {

// Both readings of a message value: `Message` is `const JSValue` (members copied) or
// `JSValue` (members moved out once the message is known to be a call).
template <class Message>
std::expected<CallMessage, MalformedMessage> readCallMessage(Message& message)
{
    auto* object = message.asObject();
    if (object == nullptr) {
        return malformed(JSValue(), "message is not a JSON object");
    }
    auto field = [&](std::string_view key) -> decltype(&object->begin()->second) {
        auto it = object->find(key);
        return it == object->end() ? nullptr : &it->second;
    };
    auto* id = field("id");
    if (id == nullptr || !(id->isString() || id->isNumber())) {
        return malformed(JSValue(), "message has no \"id\" (string or number)");
    }
    if (!callIdIsRepresentable(*id)) {
        return malformed(JSValue(), unrepresentableCallIdReason);
    }
    auto* plugin = field("plugin");
    if (plugin == nullptr || plugin->asString() == nullptr) {
        return malformed(*id, "message has no \"plugin\" string");
    }
    auto* method = field("method");
    if (method == nullptr || method->asString() == nullptr) {
        return malformed(*id, "message has no \"method\" string");
    }
    auto* options = field("options");
    if (options != nullptr && !options->isNull() && options->asObject() == nullptr) {
        return malformed(*id, "\"options\" must be an object");
    }
    CallMessage call{std::move(*id), std::move(*plugin->asString()), std::move(*method->asString()), {}};
    if (options != nullptr && !options->isNull()) {
        call.options = std::move(*options->asObject());
    }
    return call;
}

}  // namespace

std::expected<CallMessage, MalformedMessage> parseCallMessage(const JSValue& message)
{
    return readCallMessage(message);
}

std::expected<CallMessage, MalformedMessage> parseCallMessage(JSValue&& message)
{
    return readCallMessage(message);
}

}  // namespace vek
