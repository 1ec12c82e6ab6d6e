/*
 * Reads the JSON configuration into an InstanceConfiguration, stopping at the first bad key with a
 * message that names it. load() reads the file and hands its text and folder to parse(), which
 * checks each setting through small typed readers and resolves relative paths against that folder.
 * Absent keys keep the defaults of the structs, and keys it doesn't know are ignored. dataRoot,
 * inspectOpen, verbose and watch aren't read here and keep their defaults. devServerOrigin() and
 * isValidCommandName() hold the stricter rules and can also be called on their own.
 */
#include "Runtime/InstanceConfiguration.h"

#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/Foundation/URL.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vek {
namespace {

// The fallback covers only an absent key. A key that is present with null, a number or another
// type is an error, so a mistyped setting isn't silently replaced by its default.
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

bool isAsciiDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Changes ASCII letters only, so the result doesn't depend on the locale and other bytes pass
// through unchanged.
std::string lowerCased(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return result;
}

// A decimal number of 1 to `maxDigits` digits, at most `limit`.
std::optional<unsigned> decimal(std::string_view text, std::size_t maxDigits, unsigned limit)
{
    // The length test comes before the sum and keeps it from overflowing: the callers allow 3 or 5
    // digits, so value stays at or below 99999. Leading zeros are accepted, so "007" gives 7; a
    // sign or space is refused.
    if (text.empty() || text.size() > maxDigits || !std::ranges::all_of(text, isAsciiDigit)) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        value = value * 10 + unsigned(c - '0');
    }
    return value <= limit ? std::optional<unsigned>(value) : std::nullopt;
}

// Compares exact text, so the caller must pass the host in lower case. No name is looked up: only
// "localhost", "[::1]" and literal 127.x.x.x addresses match.
bool isLoopbackHost(std::string_view host)
{
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    // 127.0.0.0/8 in dotted decimal, four parts.
    std::size_t parts = 0;
    std::string_view rest = host;
    while (true) {
        auto dot = rest.find('.');
        auto part = rest.substr(0, dot);
        auto value = decimal(part, 3, 255);
        if (!value || (parts == 0 && *value != 127)) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// `key` is looked up in the object, while `name` is the full path shown in the error, such as
// "window.resizable" for the key "resizable".
std::expected<bool, std::string> readBoolKey(const nlohmann::json& json, const std::string& name, const char* key,
                                             bool fallback)
{
    if (!json.contains(key)) {
        return fallback;
    }
    if (!json[key].is_boolean()) {
        return std::unexpected("\"" + name + "\" must be true or false");
    }
    return json[key].get<bool>();
}

// An absent size gives an empty optional, which is a success and differs from the error for a bad
// one.
std::expected<std::optional<int>, std::string> readSizeKey(const nlohmann::json& json, const std::string& name,
                                                           const char* key)
{
    if (!json.contains(key)) {
        return std::optional<int>();
    }
    const auto& value = json[key];
    // The range is tested as long long before narrowing to int, so a huge number can't wrap into a
    // valid size. A number written with a fraction, even 800.0, is a floating-point value in JSON
    // and is refused.
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 100000) {
        return std::unexpected("\"" + name + "\" must be a whole number of pixels from 1 to 100000");
    }
    return std::optional<int>(int(value.get<long long>()));
}

// Starts from a default WindowConfiguration and overwrites only what the object holds. The tables
// pair each key with a pointer into the local `window`, so a new size or flag needs one more row.
std::expected<WindowConfiguration, std::string> readWindow(const nlohmann::json& json)
{
    WindowConfiguration window;
    if (!json.is_object()) {
        return std::unexpected("\"window\" must be an object");
    }
    if (json.contains("title")) {
        if (!json["title"].is_string()) {
            return std::unexpected("\"window.title\" must be a string");
        }
        window.title = json["title"].get<std::string>();
    }
    std::pair<const char*, std::optional<int>*> sizes[] = {
        {"width", &window.width}, {"height", &window.height}, {"minWidth", &window.minWidth},
        {"minHeight", &window.minHeight}};
    for (auto& [key, target] : sizes) {
        auto size = readSizeKey(json, std::string("window.") + key, key);
        if (!size) {
            return std::unexpected(size.error());
        }
        *target = *size;
    }
    std::pair<const char*, bool*> flags[] = {{"resizable", &window.resizable},
                                             {"maximized", &window.maximized},
                                             {"fullscreen", &window.fullscreen},
                                             {"rememberGeometry", &window.rememberGeometry}};
    for (auto& [key, target] : flags) {
        // The field's present value is passed as the fallback, so an absent flag keeps the default
        // set in the struct.
        auto flag = readBoolKey(json, std::string("window.") + key, key, *target);
        if (!flag) {
            return std::unexpected(flag.error());
        }
        *target = *flag;
    }
    return window;
}

}  // namespace

std::expected<std::string, std::string> devServerOrigin(std::string_view url)
{
    auto separator = url.find("://");
    if (separator == std::string_view::npos) {
        return std::unexpected("is not a URL (http://127.0.0.1:PORT)");
    }
    const std::string scheme = lowerCased(url.substr(0, separator));
    if (scheme != "http" && scheme != "https") {
        return std::unexpected("must be an http or https URL");
    }
    std::string_view rest = url.substr(separator + 3);
    auto pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    // A single "/" is let through and dropped, since browsers show an origin that way; "/app",
    // "/?x" and "#top" are refused.
    if (pathStart != std::string_view::npos && rest.substr(pathStart) != "/") {
        return std::unexpected("must be an origin only, with no path, query or fragment");
    }
    // Text before '@' is user information and not the host, so it is refused before host and port
    // are split.
    if (authority.find('@') != std::string_view::npos) {
        return std::unexpected("must not hold a user name");
    }
    std::string_view host = authority;
    std::string_view port;
    // A colon with a ']' after it is part of an IPv6 address. "[::1]" therefore has no port, while
    // "[::1]:5173" splits at its last colon.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.substr(colon).find(']') ==
                                                                                   std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // An empty port, as in "localhost:", fails here because decimal() needs at least one
        // digit.
        auto number = decimal(port, 5, 65535);
        if (!number || *number == 0) {
            return std::unexpected("has no valid port");
        }
    }
    const std::string lowerHost = lowerCased(host);
    if (!isLoopbackHost(lowerHost)) {
        return std::unexpected("must be on this machine (localhost, 127.x.x.x or [::1]): the bridge gives the page "
                               "the user's files, so it is never trusted on another host");
    }
    std::string origin = scheme + "://" + lowerHost;
    if (!port.empty()) {
        origin += ':';
        origin += port;
    }
    return origin;
}

// '/' isn't in the set, so a name can't lead into another folder. A leading '-' would look like an
// option to command-line tools, and a leading '.' would make a hidden file.
bool isValidCommandName(std::string_view name) noexcept
{
    if (name.empty() || name.front() == '.' || name.front() == '-') {
        return false;
    }
    return std::ranges::all_of(name, [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-' || c == '_' || c == '+';
    });
}

// Returns a copy. A plugin entry that isn't an object, such as true, counts as no settings and
// isn't reported.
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
    // The file's folder becomes the base for relative webRoot and icon paths, so they don't depend
    // on the working directory.
    auto parsed = parse(text.str(), file.parent_path());
    if (!parsed) {
        return std::unexpected(file.string() + ": " + parsed.error());
    }
    return parsed;
}

std::expected<InstanceConfiguration, std::string> InstanceConfiguration::parse(std::string_view text,
                                                                             const std::filesystem::path& baseDir)
{
    // The last argument turns exceptions off: bad syntax gives a discarded value, which is tested
    // next. An array or a bare string is valid JSON but is refused too.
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
    // With the file in /srv/app, an absent webRoot gives /srv/app/www; an absolute path is taken
    // as it stands. Whether the folder exists isn't checked.
    auto webRoot = readStringKey(json, "webRoot", "www");
    if (!webRoot) {
        return std::unexpected(webRoot.error());
    }
    config.webRoot = std::filesystem::path(*webRoot).is_absolute() ? std::filesystem::path(*webRoot)
                                                                   : baseDir / *webRoot;
    // Tested with contains() so that an absent key leaves urlScheme unset instead of sending the
    // empty fallback to the validity check.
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
    struct OptionalString {
        const char* key;
        std::optional<std::string>* target;
    };
    // Held in a local because config.icon is a path, filled only after the extension is checked
    // and the folder resolved.
    std::optional<std::string> icon;
    const OptionalString strings[] = {
        {"version", &config.version}, {"command", &config.command}, {"maintainer", &config.maintainer}, {"icon", &icon}, {"devUrl", &config.devUrl}};
    for (const auto& [key, target] : strings) {
        // Skipping absent keys keeps their optionals unset; the empty fallback is never used here.
        // A key given as "" does set its field, and the checks below refuse that for version,
        // command, icon and devUrl.
        if (json.contains(key)) {
            auto value = readStringKey(json, key, "");
            if (!value) {
                return std::unexpected(value.error());
            }
            *target = std::move(*value);
        }
    }
    // "1.2.0~rc1" passes; "v1.2" fails on its first character and "1.2-3" on the '-'.
    if (config.version && (config.version->empty() || !isAsciiDigit(config.version->front()) ||
                           !std::ranges::all_of(*config.version, [](char c) {
                               return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '+' || c == '~';
                           }))) {
        return std::unexpected("\"version\" must start with a digit and use only letters, digits, '.', '+' and '~'");
    }
    if (config.command && !isValidCommandName(*config.command)) {
        return std::unexpected("\"command\" must be a file name: letters, digits, '.', '-', '_' and '+'");
    }
    if (icon) {
        // Lower-cased for the comparison only, so "Logo.PNG" is accepted and keeps its spelling in
        // the path.
        const std::string extension = lowerCased(std::filesystem::path(*icon).extension().string());
        if (extension != ".png" && extension != ".svg") {
            return std::unexpected("\"icon\" must name a .png or .svg file");
        }
        config.icon = std::filesystem::path(*icon).is_absolute() ? std::filesystem::path(*icon) : baseDir / *icon;
    }
    if (config.devUrl) {
        auto origin = devServerOrigin(*config.devUrl);
        if (!origin) {
            return std::unexpected("\"devUrl\" " + origin.error());
        }
        // Stores the normalised origin in place of the text as written, so later users get no
        // trailing slash or capitals.
        config.devUrl = *origin;
    }
    auto inspect = readBoolKey(json, "inspect", "inspect", false);
    if (!inspect) {
        return std::unexpected(inspect.error());
    }
    config.inspect = *inspect;
    if (json.contains("window")) {
        auto window = readWindow(json["window"]);
        if (!window) {
            return std::unexpected(window.error());
        }
        config.window = std::move(*window);
    }
    if (json.contains("plugins")) {
        if (!json["plugins"].is_object()) {
            return std::unexpected("\"plugins\" must be an object keyed by plugin name");
        }
        // The object is copied within this statement, before the temporary made by fromJSON() is
        // destroyed.
        config.plugins = *fromJSON(json["plugins"]).asObject();
    }
    return config;
}

}  // namespace vek
