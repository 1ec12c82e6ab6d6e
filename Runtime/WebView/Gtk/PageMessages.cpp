#include "Runtime/WebView/Gtk/PageMessages.h"

#include "Platform/Foundation/JSONTextReader.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace vek {
namespace {

// Compares without stopping at the first difference, so that the time taken
// tells nothing about how much of a guess was right; eight bytes at a time.
bool sameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + sizeof difference <= a.size(); i += sizeof difference) {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        std::memcpy(&left, a.data() + i, sizeof left);
        std::memcpy(&right, b.data() + i, sizeof right);
        difference |= left ^ right;
    }
    for (; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool acceptsSecret(std::string_view given, std::span<const std::string_view> acceptedSecrets)
{
    bool accepted = false;
    for (std::string_view known : acceptedSecrets) {
        // Every candidate is compared, whatever the outcome of the earlier ones.
        accepted = (!known.empty() && sameSecret(given, known)) || accepted;
    }
    return accepted;
}

struct ClientCall {
    // Where the secret stands in the text; when it was written with escapes,
    // none, and the secret is `unescapedSecret`.
    std::optional<std::string_view> secretInText;
    std::string unescapedSecret;
    CallMessage call;

    [[nodiscard]] std::string_view secret() const { return secretInText.value_or(unescapedSecret); }
};

// Whether `part` is a view into `whole`: a string the reader gave as it stands
// in the text, not one it unescaped into its own buffer. std::less_equal
// orders any two pointers.
bool within(std::string_view part, std::string_view whole)
{
    const std::less_equal<const char*> notAfter;
    return notAfter(whole.data(), part.data()) && notAfter(part.data() + part.size(), whole.data() + whole.size());
}

// Reads into `read` the call of a message in the client's shape; false for
// any other text, which the general reading then opens (and refuses or
// reports) as before.
bool readClientCall(std::string_view text, ClientCall& read)
{
    JSONMemberReader reader(text);
    enum : unsigned { secret = 1, callId = 2, plugin = 4, method = 8, options = 16 };
    unsigned seen = 0;
    for (;;) {
        auto key = reader.nextKey();
        if (!key) {
            return false;
        }
        if (!*key) {
            break;
        }
        const std::string_view name = **key;
        unsigned member = 0;
        if (name == "secret") {
            member = secret;
        } else if (name == "id") {
            member = callId;
        } else if (name == "plugin") {
            member = plugin;
        } else if (name == "method") {
            member = method;
        } else if (name == "options") {
            member = options;
        }
        // Another member, or one twice (the last would count), goes the general way.
        if (member == 0 || (seen & member) != 0) {
            return false;
        }
        seen |= member;
        if (member != options) {
            auto string = reader.stringValue();
            if (!string || !*string) {
                return false;
            }
            // The reader's own copy of an unescaped string lasts only until its next string.
            const std::string_view value = **string;
            switch (member) {
            case secret:
                if (within(value, text)) {
                    read.secretInText = value;
                } else {
                    read.unescapedSecret = value;
                }
                break;
            case callId:
                read.call.callbackId = JSValue(value);
                break;
            case plugin:
                read.call.pluginName = value;
                break;
            default:
                read.call.methodName = value;
                break;
            }
            continue;
        }
        auto object = reader.objectValue(read.call.options);
        if (!object) {
            return false;
        }
        if (*object) {
            // Options in a date's form go the general way, which reads them as a date.
            if (dateInJSONObject(read.call.options, JSONDates::bridge)) {
                return false;
            }
            continue;
        }
        auto value = reader.value();
        if (!value || !value->isNull()) {
            return false;
        }
    }
    if ((seen & (secret | callId | plugin | method)) != (secret | callId | plugin | method)) {
        return false;
    }
    return true;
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
    if (!acceptsSecret(*secret->second.asString(), acceptedSecrets)) {
        return std::unexpected(std::string("wrong secret"));
    }
    object->erase(secret);
    return std::move(*message);
}

std::expected<OpenedPageMessage, std::string> openPageCall(std::string_view text,
                                                           std::span<const std::string_view> acceptedSecrets)
{
    if (ClientCall read; readClientCall(text, read)) {
        if (!acceptsSecret(read.secret(), acceptedSecrets)) {
            return std::unexpected(std::string("wrong secret"));
        }
        return std::expected<OpenedPageMessage, std::string>(std::in_place, std::in_place_type<CallMessage>,
                                                             std::move(read.call));
    }
    auto message = openPageMessage(text, acceptedSecrets);
    if (!message) {
        return std::unexpected(std::move(message.error()));
    }
    // Made in place: GCC 12 at -O3 takes the inactive alternatives of a moved
    // temporary for uninitialised reads.
    return std::expected<OpenedPageMessage, std::string>(std::in_place, std::in_place_type<JSValue>,
                                                         std::move(*message));
}

}  // namespace vek
