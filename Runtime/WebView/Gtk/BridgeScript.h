#pragma once

#include "Runtime/Plugin.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

class Bridge;

// What the bridge client script is told when it is injected into a page.
struct BridgeScriptSettings {
    std::string secret;
    // Prefix of this page's call ids, so that answers to an earlier page's
    // calls never settle a call of this one.
    std::string loadId;
    std::string handlerName;
    // Where the page POSTs calls longer than `postThreshold` UTF-16 units.
    std::string callURL;
    std::size_t postThreshold = 0;
    std::string platform = "linux";
};

// One plugin as the page sees it: its JavaScript name and method table.
struct PluginTable {
    std::string jsName;
    std::vector<PluginMethod> methods;
};

[[nodiscard]] std::vector<PluginTable> pluginTables(const Bridge& bridge);

// The user script: the embedded client called with the settings and tables.
[[nodiscard]] std::string bridgeScriptSource(const BridgeScriptSettings& settings,
                                             const std::vector<PluginTable>& plugins);

// The embedded text of Runtime/js/vekshell-bridge.js.
[[nodiscard]] std::string_view bridgeClientScript();

// 32 random bytes from the kernel as 64 hex digits, which no other page may
// guess: the page's secret.
[[nodiscard]] std::string randomToken();

}  // namespace vek
