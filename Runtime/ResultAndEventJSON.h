#pragma once

#include "Runtime/BridgeTransport.h"
#include "Runtime/CallResult.h"
#include "Platform/Foundation/JSONTextWriter.h"

#include <cstddef>
#include <string>

namespace vek {

// The JSON text of what the bridge sends: the result of a call and a plugin's
// event, in the form both the page's client and the simulator's output lines
// carry:
//   {"type":"result","id":ID,"success":B,"keepAlive":B,"data":{..}}  (no "data" when none)
//   {"type":"result","id":ID,"success":false,"keepAlive":B,"error":{"message":S,"code":S,"data":{..}}}
//   {"type":"event","plugin":P,"event":E,"data":{..},"retained":B}
// A rejection without an error object still carries a message. A result with
// a streamed string is made while it is written, and puts "success" last:
//   {"type":"result","id":ID,"keepAlive":B,"data":{..,"KEY":"…"},"success":true}
//   {"type":"result","id":ID,"keepAlive":B,"data":{..,"KEY":"…"},"success":false,"error":{..}}
// the second when the string failed part-way (what came of it stays in "data").
[[nodiscard]] std::string resultMessageJSON(const CallResult& result);
[[nodiscard]] std::string eventMessageJSON(const PluginEvent& event);

// The room to reserve for the text of a message whose data is `data` (null:
// none): its string members and some, so that a file's contents are not
// copied again as the text grows.
[[nodiscard]] std::size_t messageRoom(const JSObject* data);

// The same text appended to `out`.
void appendResultMessage(std::string& out, const CallResult& result);
void appendEventMessage(std::string& out, const PluginEvent& event);

// The same text as pieces that reference the answer's long strings; the
// answer must outlive them.
void appendResultMessage(JSONPieces& out, const CallResult& result);
void appendEventMessage(JSONPieces& out, const PluginEvent& event);

}  // namespace vek
