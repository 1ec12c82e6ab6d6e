/*
 * Turns a call's result or a plugin's event into the JSON text that the bridge sends. The writers
 * are templates over their target, so the same code appends to a std::string or to JSONPieces. A
 * result either goes out member by member with "success" near the front, or, when it succeeded and
 * carries a streamed string, is written while that string is being made. The small writers leave
 * the object open for their caller, so the order in which they are called is what makes the text
 * valid.
 */
#include "Runtime/ResultAndEventJSON.h"

#include <string_view>

namespace vek {
namespace {

// Hands on what a streamed string's piece left in `out` before the piece goes.
void passOn(std::string&) {}

// JSONPieces may reference a long piece instead of copying it, so its content must be handed on
// while the piece still exists. A std::string has its own copy, and its overload has nothing to
// do.
void passOn(JSONPieces& out)
{
    out.passOn();
}

// Writes no comma before "error"; the caller has to have placed it. With a null error the result
// is "error":{"message":"Unknown error"}, without code or data.
template <class Out>
void writeError(Out& out, const CallError* error)
{
    out += std::string_view(R"("error":{"message":)");
    appendJSONString(out, error != nullptr ? std::string_view(error->message) : "Unknown error");
    if (error != nullptr && error->code) {
        out += std::string_view(R"(,"code":)");
        appendJSONString(out, *error->code);
    }
    if (error != nullptr && error->data) {
        out += std::string_view(R"(,"data":)");
        appendJSON(out, *error->data);
    }
    out += '}';
}

// Leaves the object open and without "success", because the streamed form can state that only at
// the end.
template <class Out>
void writeHead(Out& out, const CallResult& result)
{
    out += std::string_view(R"({"type":"result","id":)");
    appendJSON(out, result.callbackId);
}

template <class Out>
void writeKeepAlive(Out& out, const CallResult& result)
{
    out += std::string_view(result.keepAlive ? R"(,"keepAlive":true)" : R"(,"keepAlive":false)");
}

// A failed result's own data is left out here; data that belongs to the failure travels inside the
// error.
template <class Out>
void writeResult(Out& out, const CallResult& result, const CallError* error)
{
    writeHead(out, result);
    out += std::string_view(result.success ? R"(,"success":true)" : R"(,"success":false)");
    writeKeepAlive(out, result);
    if (result.success) {
        if (result.data) {
            out += std::string_view(R"(,"data":)");
            appendJSON(out, *result.data);
        }
    } else {
        out += ',';
        writeError(out, error);
    }
    out += '}';
}

// A result whose string is streamed: "success" comes last, once the string is
// made, and it is false (with the error) when making it failed part-way. The
// text before the string goes out with its first piece, so that a string that
// fails before any of it is made is answered as any rejection.
template <class Out>
void writeStreamedResult(Out& out, const CallResult& result)
{
    const CallResult::Streamed& streamed = *result.streamed;
    // Kept apart from `out` until the first piece arrives, so that an early failure can still be
    // answered with a different message.
    std::string head;
    writeHead(head, result);
    writeKeepAlive(head, result);
    head += std::string_view(R"(,"data":{)");
    if (result.data) {
        // Each member ends with a comma because the streamed key always follows. Data {"a":1} with
        // the key "b" gives {"a":1,"b":" and the pieces continue from there.
        for (const auto& [key, value] : *result.data) {
            appendJSONString(head, key);
            head += ':';
            appendJSON(head, value);
            head += ',';
        }
    }
    appendJSONString(head, streamed.key);
    head += std::string_view(R"(:")");
    bool started = false;
    auto made = streamed.text.write([&](std::string_view piece) {
        if (!started) {
            out += std::string_view(head);
            started = true;
        }
        appendJSONStringContents(out, piece);
        passOn(out);
    });
    // Nothing has reached `out` yet, so the head is dropped and an ordinary rejection for the same
    // call is written instead.
    if (!made && !started) {
        const CallResult failed = rejectionInPlaceOf(result, std::move(made.error()));
        writeResult(out, failed, &*failed.error);
        return;
    }
    // An empty string may bring no piece at all; the head must still go out, or the closing text
    // below would close nothing.
    if (!started) {
        out += std::string_view(head);
    }
    // Closes the string and the data object after a part-way failure too, so that the error can
    // follow as a member of the message.
    out += std::string_view(R"("})");
    if (made) {
        out += std::string_view(R"(,"success":true})");
        return;
    }
    out += std::string_view(R"(,"success":false,)");
    writeError(out, &made.error());
    out += '}';
}

// Only a successful result is streamed. A failed one takes the ordinary form even if `streamed` is
// set, and its string is never made.
template <class Out>
void writeResult(Out& out, const CallResult& result)
{
    if (result.success && result.streamed) {
        writeStreamedResult(out, result);
        return;
    }
    writeResult(out, result, result.error ? &*result.error : nullptr);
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

// An estimate, not a limit: only top-level string members count, and the extra characters of
// escapes do not. One member "text" of 1000 characters gives 128 + 1000 + 4 = 1132.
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
