#include "Runtime/InstanceConfiguration.h"

#include "Platform/Foundation/SandboxLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vek {
namespace {

std::expected<std::string, std::string> readStringKey(const nlohmann::json& json, const char* key,
                                                      std::string fallback)
{
    if (!json.contains(key)) {
        return fallback;
    }
    if (!json[key].is_string()) {
        return std::unexpected(std::string("\"") + key + "\" must be a string");
    }
    return json[key].get<std::string>();
}

bool isAsciiLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isValidURLScheme(std::string_view scheme) noexcept
{
    if (scheme.empty() || !isAsciiLetter(scheme.front())) {
        return false;
    }
    for (char c : scheme) {
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

JSObject InstanceConfiguration::pluginConfiguration(std::string_view jsName) const
{
    auto it = plugins.find(jsName);
    if (it == plugins.end() || it->second.asObject() == nullptr) {
        return {};
    }
    return *it->second.asObject();
}

std::expected<InstanceConfiguration, std::string> InstanceConfiguration::load(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) {
        return std::unexpected("cannot read " + file.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse(text.str(), file.parent_path());
    if (!parsed) {
        return std::unexpected(file.string() + ": " + parsed.error());
    }
    return parsed;
}

std::expected<InstanceConfiguration, std::string> InstanceConfiguration::parse(std::string_view text,
                                                                             const std::filesystem::path& baseDir)
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::unexpected("not a JSON object");
    }
    InstanceConfiguration config;
    auto appId = readStringKey(json, "appId", config.appId);
    if (!appId) {
        return std::unexpected(appId.error());
    }
    if (!isValidApplicationId(*appId)) {
        return std::unexpected("\"appId\" must use only letters, digits, '.', '-' and '_'");
    }
    config.appId = *appId;
    auto displayName = readStringKey(json, "displayName", config.displayName);
    if (!displayName) {
        return std::unexpected(displayName.error());
    }
    config.displayName = *displayName;
    auto webRoot = readStringKey(json, "webRoot", "www");
    if (!webRoot) {
        return std::unexpected(webRoot.error());
    }
    config.webRoot = std::filesystem::path(*webRoot).is_absolute() ? std::filesystem::path(*webRoot)
                                                                   : baseDir / *webRoot;
    if (json.contains("urlScheme")) {
        auto scheme = readStringKey(json, "urlScheme", "");
        if (!scheme) {
            return std::unexpected(scheme.error());
        }
        if (!isValidURLScheme(*scheme)) {
            return std::unexpected("\"urlScheme\" must be a URL scheme: a letter, then letters, digits, '+', '-' "
                                   "and '.'");
        }
        // Schemes are case-insensitive; lower case is their canonical form.
        std::ranges::transform(*scheme, scheme->begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        config.urlScheme = std::move(*scheme);
    }
    if (json.contains("plugins")) {
        if (!json["plugins"].is_object()) {
            return std::unexpected("\"plugins\" must be an object keyed by plugin name");
        }
        config.plugins = *fromJSON(json["plugins"]).asObject();
    }
    return config;
}

}  // namespace vek
