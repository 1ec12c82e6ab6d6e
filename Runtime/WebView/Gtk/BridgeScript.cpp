/*
 * Builds the texts the shell injects into a page and turns what the page's console reports into
 * log lines. A bridge's plugins are first flattened into tables, which are then serialized with
 * the settings into one argument for the embedded client function. The console script and the log
 * line formatter are two ends of one channel: the script posts JSON with level, text and source,
 * and the formatter reads those same keys, so they have to change together. The functions share no
 * state and may be called in any order.
 */
#include "Runtime/WebView/Gtk/BridgeScript.h"

#include "Platform/Foundation/RandomBytes.h"
#include "Runtime/Bridge.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstdio>

namespace vek {

// Names whose lookup gives no plugin are left out, so each table belongs to a plugin that was
// found.
std::vector<PluginTable> pluginTables(const Bridge& bridge)
{
    std::vector<PluginTable> tables;
    for (const std::string& name : bridge.pluginNames()) {
        if (PluginPtr plugin = bridge.plugin(name)) {
            tables.push_back(PluginTable{name, plugin->pluginMethods()});
        }
    }
    return tables;
}

std::string bridgeScriptSource(const BridgeScriptSettings& settings, const std::vector<PluginTable>& plugins)
{
    // Starting from an explicit object makes a page without plugins get {} rather than null.
    nlohmann::json tables = nlohmann::json::object();
    for (const PluginTable& plugin : plugins) {
        nlohmann::json methods = nlohmann::json::array();
        for (const PluginMethod& method : plugin.methods) {
            // Each method becomes a pair such as ["open","promise"]; any return type other than
            // callback is announced as a promise.
            methods.push_back({method.name, method.returnType == PluginReturnType::callback ? "callback" : "promise"});
        }
        tables[plugin.jsName] = std::move(methods);
    }
    // The dumped JSON serves as a JavaScript object literal, so the library does the quoting and
    // escaping of the settings.
    nlohmann::json native = {
        {"secret", settings.secret},
        {"loadId", settings.loadId},
        {"handler", settings.handlerName},
        {"callURL", settings.callURL},
        {"postThreshold", settings.postThreshold},
        {"longString", settings.longStringSize},
        {"platform", settings.platform},
        {"plugins", std::move(tables)},
    };
    // The key is absent, not empty, when no origin is required.
    if (!settings.requiredOrigin.empty()) {
        native["origin"] = settings.requiredOrigin;
    }
    std::string source(bridgeClientScript());
    // The client file is one function expression; calling it installs the API.
    while (!source.empty() && (source.back() == '\n' || source.back() == ' ' || source.back() == ';')) {
        // A semicolon left at the end would close the expression, and the argument list added
        // below would then stand alone and call nothing.
        source.pop_back();
    }
    source += "(";
    source += native.dump();
    source += ");\n";
    return source;
}

std::string userScriptPattern(std::string_view origin)
{
    auto hostStart = origin.find("://");
    if (hostStart == std::string_view::npos) {
        return std::string(origin) + "/*";
    }
    // Steps over the three characters of "://", so the scheme's own colon is not taken for a port
    // separator.
    hostStart += 3;
    std::string_view host = origin.substr(hostStart);
    // A port follows the last ':' outside an IPv6 address's brackets.
    if (auto colon = host.rfind(':'); colon != std::string_view::npos && host.substr(colon).find(']') ==
                                                                             std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return std::string(origin.substr(0, hostStart)) + std::string(host) + "/*";
}

// The script wraps the five console methods: each wrapper posts the described arguments and then
// calls the original with the same ones. The call site is taken inside the wrapper because the
// frame index counts on exactly that call depth; another helper in between would shift it.
std::string consoleScriptSource(std::string_view handlerName)
{
    // Encoded as a JSON string, the name arrives in the script quoted and escaped, ready to be
    // used as a subscript.
    const std::string handler = nlohmann::json(std::string(handlerName)).dump();
    return "(function () {\n"
           "  'use strict';\n"
           "  const handler = window.webkit.messageHandlers[" + handler + "];\n"
           "  const post = handler.postMessage.bind(handler);\n"
           "  const stringify = JSON.stringify;\n"
           "  const describe = (value) => {\n"
           "    if (typeof value === 'string') { return value; }\n"
           "    if (value instanceof Error) { return String(value); }\n"
           "    try { const text = stringify(value); return text === undefined ? String(value) : text; }\n"
           "    catch (failure) { return String(value); }\n"
           "  };\n"
           "  // The stack's third frame is the call site: [0] here, [1] the console wrapper.\n"
           "  const callSite = () => {\n"
           "    const frame = String(new Error().stack || '').split('\\n')[2] || '';\n"
           "    return frame.slice(frame.lastIndexOf('@') + 1);\n"
           "  };\n"
           "  const send = (level, text, source) => {\n"
           "    try { post(stringify({ level, text, source })); } catch (failure) { /* the page goes on */ }\n"
           "  };\n"
           "  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {\n"
           "    const original = console[level];\n"
           "    console[level] = function () {\n"
           "      send(level, Array.prototype.map.call(arguments, describe).join(' '), callSite());\n"
           "      return original.apply(this, arguments);\n"
           "    };\n"
           "  }\n"
           "  window.addEventListener('error', (event) => {\n"
           "    send('uncaught', String(event.message), (event.filename || '') + ':' + event.lineno + ':' + event.colno);\n"
           "  });\n"
           "  window.addEventListener('unhandledrejection', (event) => {\n"
           "    send('unhandledrejection', describe(event.reason), '');\n"
           "  });\n"
           "})();\n";
}

std::string consoleLogLine(std::string_view json)
{
    // Parsing without exceptions gives a discarded value for malformed text, which is not an
    // object and so ends in the empty result.
    auto message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object() || !message.contains("level") || !message["level"].is_string() ||
        !message.contains("text") || !message["text"].is_string()) {
        return {};
    }
    std::string line = "console." + message["level"].get<std::string>();
    // The source is optional: unhandled rejections are sent with an empty one, and the line then
    // reads "console.unhandledrejection: TEXT".
    if (message.contains("source") && message["source"].is_string() && !message["source"].get<std::string>().empty()) {
        line += ' ';
        line += message["source"].get<std::string>();
    }
    line += ": ";
    // Escaping line breaks keeps a text of several lines within one log line.
    for (char c : message["text"].get<std::string>()) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    return line;
}

std::string randomToken()
{
    // Without kernel randomness no secret can be made: serving the bridge with a
    // guessable one would be worse than stopping.
    auto token = randomHexDigits(32);
    if (!token) {
        std::fputs("vekshell: getrandom failed; cannot make the bridge secret\n", stderr);
        std::abort();
    }
    // The dereferenced value is not moved implicitly, hence the explicit move.
    return std::move(*token);
}

}  // namespace vek
