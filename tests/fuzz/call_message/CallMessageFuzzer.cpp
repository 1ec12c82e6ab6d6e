// Call messages as the page and the simulator send them. The page matches an
// answer to its call by the id it sent: every answer the bridge writes, to a
// call or to a malformed message with a usable id, must read back (with the
// JSON library standing in for the page's JSON.parse) to that same id.
#include "Runtime/ResultAndEventJSON.h"
#include "Runtime/CallMessage.h"
#include "tests/fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = vek::parseCallMessage(text);
    const vek::JSValue callbackId = call ? call->callbackId : call.error().callbackId;
    if (callbackId.isNull()) {
        return 0;
    }
    vek::fuzz::check(callbackId.isString() || callbackId.isNumber(), "a call id that is neither string nor number");

    vek::CallResult result;
    result.callbackId = callbackId;
    result.success = call.has_value();
    if (!call) {
        result.error = vek::CallError{call.error().reason, std::nullopt, std::nullopt, std::nullopt};
    }
    const auto answer = nlohmann::json::parse(vek::resultMessageJSON(result), nullptr, false);
    vek::fuzz::check(answer.is_object() && answer.contains("id"), "the answer is no JSON object with an id");
    const auto& answered = answer["id"];
    if (const std::string* id = callbackId.asString()) {
        vek::fuzz::check(answered.is_string() && answered.get<std::string>() == *id,
                         "a string call id comes back changed");
    } else {
        vek::fuzz::check(answered.is_number() && answered.get<double>() == *callbackId.asNumber(),
                         "a numeric call id comes back as another value: the caller never learns its outcome");
    }
    return 0;
}
