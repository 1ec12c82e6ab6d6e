/*
 * Represents one call from the page to a plugin: typed access to its options, and a single route
 * for the answer. Each resolve() and reject() ends in send(), which first asks claim() whether the
 * call may still answer and then gives a CallResult to the responder. A call settles once, except
 * that successful results sent with keep-alive leave it open for more. The getters return nothing
 * for an absent key as well as for a value of the wrong type.
 */
#include "Runtime/PluginCall.h"

#include <cstdio>

namespace vek {

PluginCall::PluginCall(JSValue callbackId, std::string pluginName, std::string methodName, JSObject options,
                       Responder responder)
    : callbackId_(std::move(callbackId)),
      pluginName_(std::move(pluginName)),
      methodName_(std::move(methodName)),
      options_(std::move(options)),
      responder_(std::move(responder))
{
}

// The pointer leads into options_, so it is valid only while this call lives; the typed getters
// return copies instead.
const JSValue* PluginCall::getValue(std::string_view key) const
{
    auto it = options_.find(key);
    return it == options_.end() ? nullptr : &it->second;
}

std::optional<std::string> PluginCall::getString(std::string_view key) const
{
    const auto* value = getValue(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

std::optional<std::int64_t> PluginCall::getInt(std::string_view key) const
{
    const auto* value = getValue(key);
    // asInteger() already gives an optional, so a wrong type needs no test of its own.
    return value == nullptr ? std::nullopt : value->asInteger();
}

std::optional<double> PluginCall::getDouble(std::string_view key) const
{
    const auto* value = getValue(key);
    return value == nullptr ? std::nullopt : value->asNumber();
}

std::optional<bool> PluginCall::getBool(std::string_view key) const
{
    const auto* value = getValue(key);
    if (value == nullptr || value->asBool() == nullptr) {
        return std::nullopt;
    }
    return *value->asBool();
}

bool PluginCall::getBool(std::string_view key, bool defaultValue) const
{
    return getBool(key).value_or(defaultValue);
}

std::optional<JSArray> PluginCall::getArray(std::string_view key) const
{
    const auto* value = getValue(key);
    if (value == nullptr || value->asArray() == nullptr) {
        return std::nullopt;
    }
    return *value->asArray();
}

// All or nothing: one element that isn't an object makes the whole result nullopt, while an empty
// array gives an empty vector.
std::optional<std::vector<JSObject>> PluginCall::getArrayOfObjects(std::string_view key) const
{
    const auto* value = getValue(key);
    if (value == nullptr || value->asArray() == nullptr) {
        return std::nullopt;
    }
    std::vector<JSObject> objects;
    for (const auto& element : *value->asArray()) {
        if (element.asObject() == nullptr) {
            return std::nullopt;
        }
        objects.push_back(*element.asObject());
    }
    return objects;
}

std::optional<JSObject> PluginCall::getObject(std::string_view key) const
{
    const auto* value = getValue(key);
    if (value == nullptr || value->asObject() == nullptr) {
        return std::nullopt;
    }
    return *value->asObject();
}

// A result that leaves the call open only checks that it isn't settled. A final one swaps false
// for true in one atomic step, so when two threads answer at once exactly one gets true and the
// other's result is dropped.
bool PluginCall::claim(bool staysOpen)
{
    if (staysOpen) {
        return !settled_.load();
    }
    bool expected = false;
    return settled_.compare_exchange_strong(expected, true);
}

void PluginCall::send(bool success, std::optional<JSObject> data, std::optional<CallError> error,
                      std::optional<CallResult::Streamed> streamed)
{
    // A resolve with keep-alive leaves the call open; a rejection always ends
    // it. Either way the flag is reported as it stands.
    const bool flag = keepAlive();
    // The flag is read once, so this decision and the value reported below agree. With keep-alive
    // on, a success passes true and the call stays open; a rejection passes false and settles it.
    if (!claim(success && flag)) {
        std::fprintf(stderr, "vekshell: %s.%s: result after the call was settled, dropped\n", pluginName_.c_str(),
                     methodName_.c_str());
        return;
    }
    // With no responder the result goes nowhere, but a final one has already settled the call.
    if (!responder_) {
        return;
    }
    responder_(CallResult{callbackId_, pluginName_, methodName_, success, flag, std::move(data), std::move(error),
                          std::move(streamed)});
}

void PluginCall::resolve()
{
    send(true, std::nullopt, std::nullopt);
}

void PluginCall::resolve(JSObject data)
{
    send(true, std::move(data), std::nullopt);
}

void PluginCall::resolve(JSObject data, std::string key, StreamedString text)
{
    // The streamed text takes the place of any value under this key. Without the erase, emplace()
    // below would keep the old value, since it doesn't overwrite.
    data.erase(key);
    // Streams only when the receiver takes it and there is a writer; otherwise the text is read
    // whole and sent as an ordinary string.
    if (takesStreamedStrings_ && text.write) {
        send(true, std::move(data), std::nullopt, CallResult::Streamed{std::move(key), std::move(text)});
        return;
    }
    auto whole = text.whole();
    // A text that can't be read turns this resolve into a rejection, which settles the call even
    // with keep-alive on.
    if (!whole) {
        send(false, std::nullopt, std::move(whole.error()));
        return;
    }
    data.emplace(std::move(key), std::move(*whole));
    send(true, std::move(data), std::nullopt);
}

void PluginCall::reject(std::string message, std::optional<std::string> code, std::optional<Error> error,
                        std::optional<JSObject> data)
{
    CallError callError{std::move(message), std::move(code), std::move(data), std::nullopt};
    // Only the error's description travels with the result, as the cause beside the caller's own
    // message; the Error object itself isn't passed on.
    if (error) {
        callError.cause = error->localizedDescription();
    }
    send(false, std::nullopt, std::move(callError));
}

void PluginCall::unimplemented(std::string message)
{
    // An ordinary rejection with a fixed code, by which the receiver can tell a method that isn't
    // implemented from one that failed.
    reject(std::move(message), std::string(unimplementedCode));
}

}  // namespace vek
