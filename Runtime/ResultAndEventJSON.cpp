#include "Runtime/ResultAndEventJSON.h"

#include <string_view>

namespace vek {
namespace {

template <class Out>
void writeResult(Out& out, const CallResult& result)
{
    out += std::string_view(R"({"type":"result","id":)");
    appendJSON(out, result.callbackId);
    out += std::string_view(result.success ? R"(,"success":true)" : R"(,"success":false)");
    out += std::string_view(result.keepAlive ? R"(,"keepAlive":true)" : R"(,"keepAlive":false)");
    if (result.success) {
        if (result.data) {
            out += std::string_view(R"(,"data":)");
            appendJSON(out, *result.data);
        }
    } else {
        out += std::string_view(R"(,"error":{"message":)");
        appendJSONString(out, result.error ? std::string_view(result.error->message) : "Unknown error");
        if (result.error && result.error->code) {
            out += std::string_view(R"(,"code":)");
            appendJSONString(out, *result.error->code);
        }
        if (result.error && result.error->data) {
            out += std::string_view(R"(,"data":)");
            appendJSON(out, *result.error->data);
        }
        out += '}';
    }
    out += '}';
}

template <class Out>
void writeEvent(Out& out, const PluginEvent& event)
{
    out += std::string_view(R"({"type":"event","plugin":)");
    appendJSONString(out, event.pluginName);
    out += std::string_view(R"(,"event":)");
    appendJSONString(out, event.eventName);
    out += std::string_view(R"(,"data":)");
    appendJSON(out, event.data);
    out += std::string_view(event.retained ? R"(,"retained":true})" : R"(,"retained":false})");
}

}  // namespace

std::size_t messageRoom(const JSObject* data)
{
    std::size_t size = 128;
    if (data != nullptr) {
        for (const auto& [key, value] : *data) {
            if (const std::string* text = value.asString()) {
                size += text->size() + key.size();
            }
        }
    }
    return size;
}

std::string resultMessageJSON(const CallResult& result)
{
    std::string out;
    out.reserve(messageRoom(result.data ? &*result.data : nullptr));
    writeResult(out, result);
    return out;
}

std::string eventMessageJSON(const PluginEvent& event)
{
    std::string out;
    writeEvent(out, event);
    return out;
}

void appendResultMessage(std::string& out, const CallResult& result)
{
    writeResult(out, result);
}

void appendEventMessage(std::string& out, const PluginEvent& event)
{
    writeEvent(out, event);
}

void appendResultMessage(JSONPieces& out, const CallResult& result)
{
    writeResult(out, result);
}

void appendEventMessage(JSONPieces& out, const PluginEvent& event)
{
    writeEvent(out, event);
}

}  // namespace vek
