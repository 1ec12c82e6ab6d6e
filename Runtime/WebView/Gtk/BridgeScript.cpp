#include "Runtime/WebView/Gtk/BridgeScript.h"

#include "Runtime/Bridge.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace vek {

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
    nlohmann::json tables = nlohmann::json::object();
    for (const PluginTable& plugin : plugins) {
        nlohmann::json methods = nlohmann::json::array();
        for (const PluginMethod& method : plugin.methods) {
            methods.push_back({method.name, method.returnType == PluginReturnType::callback ? "callback" : "promise"});
        }
        tables[plugin.jsName] = std::move(methods);
    }
    const nlohmann::json native = {
        {"secret", settings.secret},
        {"loadId", settings.loadId},
        {"handler", settings.handlerName},
        {"callURL", settings.callURL},
        {"postThreshold", settings.postThreshold},
        {"platform", settings.platform},
        {"plugins", std::move(tables)},
    };
    std::string source(bridgeClientScript());
    // The client file is one function expression; calling it installs the API.
    while (!source.empty() && (source.back() == '\n' || source.back() == ' ' || source.back() == ';')) {
        source.pop_back();
    }
    source += "(";
    source += native.dump();
    source += ");\n";
    return source;
}

std::string randomToken()
{
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without kernel randomness no secret can be made: serving the
            // bridge with a guessable one would be worse than stopping.
            std::fputs("vekshell: getrandom failed; cannot make the bridge secret\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 15]);
    }
    return token;
}

}  // namespace vek
