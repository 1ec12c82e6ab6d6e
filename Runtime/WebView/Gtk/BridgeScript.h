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
    // String members of a call's options at least this long go beside its
    // JSON text when the web process extension carries the call.
    std::size_t longStringSize = 0;
    std::string platform = "linux";
    // When set, the client installs itself only in a page of exactly this
    // origin: user script allow-lists cannot name a port, so a dev server's
    // pattern matches every port of its host.
    std::string requiredOrigin;
};

// The user script allow-list pattern that covers an origin: its scheme and
// host, any port ("http://127.0.0.1:5173" gives "http://127.0.0.1/*").
[[nodiscard]] std::string userScriptPattern(std::string_view origin);

// The script that sends the page's console messages and uncaught errors to
// the handler `handlerName` as JSON texts {level, text, source}.
[[nodiscard]] std::string consoleScriptSource(std::string_view handlerName);

// One line of the shell's log for such a message: "console.LEVEL SOURCE: TEXT",
// line breaks of the text as "\n". Empty when the message is not one.
[[nodiscard]] std::string consoleLogLine(std::string_view json);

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
