#pragma once

#include "Runtime/BridgeTransport.h"
#include "Runtime/JSValue.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// The bridge's answers as the page's client reads them, one JSON object each,
// in the simulator's line format:
//   {"type":"result","id":ID,"success":B,"keepAlive":B,"data":{..}}  (no "data" when none)
//   {"type":"result","id":ID,"success":false,"keepAlive":B,"error":{"message":S,"code":S,"data":{..}}}
//   {"type":"event","plugin":P,"event":E,"data":{..},"retained":B}
[[nodiscard]] std::string resultMessageJSON(const CallResult& result);
[[nodiscard]] std::string eventMessageJSON(const PluginEvent& event);

// A message from the page: a JSON object text carrying "secret". Returns the
// message without its secret when the secret is one of `acceptedSecrets`;
// otherwise why it was refused.
[[nodiscard]] std::expected<JSValue, std::string> openPageMessage(std::string_view text,
                                                                  const std::vector<std::string>& acceptedSecrets);

}  // namespace vek
