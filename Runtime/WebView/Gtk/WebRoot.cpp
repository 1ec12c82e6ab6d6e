/*
 * Turns the path of a web request into a regular file under one folder, together with its MIME
 * type. The constructor fixes the folder in canonical form, and resolve relies on that when it
 * compares a canonical candidate against it. A request is decoded first, then split and checked
 * for "..", then followed through its links, so an escape or a link cannot hide a component from
 * the checks.
 */
#include "Runtime/WebView/Gtk/WebRoot.h"

#include "Platform/Foundation/PercentEncoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

namespace vek {
namespace {

// Compares whole path components, not characters: for the folder /srv/app, the child /srv/app2/x
// differs at "app2" and is refused, although its text begins the same. Both paths must be
// canonical.
bool isInside(const std::filesystem::path& child, const std::filesystem::path& folder)
{
    auto mismatch = std::mismatch(folder.begin(), folder.end(), child.begin(), child.end());
    return mismatch.first == folder.end();
}

}  // namespace

WebRoot::WebRoot(const std::filesystem::path& folder)
{
    if (folder.empty()) {
        return;
    }
    // On failure the folder stays empty, and resolve answers notFound for well-formed paths; a
    // folder created later is not picked up.
    std::error_code error;
    auto canonical = std::filesystem::canonical(folder, error);
    folder_ = error ? std::filesystem::path() : canonical;
}

std::expected<WebRoot::File, WebRoot::Refusal> WebRoot::resolve(std::string_view percentEncodedPath) const
{
    if (percentEncodedPath.empty() || percentEncodedPath.front() != '/') {
        return std::unexpected(Refusal::invalid);
    }
    // A NUL, raw or escaped, would end the path early in the system calls below.
    auto decoded = percentDecodeStrictly(percentEncodedPath);
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return std::unexpected(Refusal::invalid);
    }
    if (folder_.empty()) {
        return std::unexpected(Refusal::notFound);
    }
    std::filesystem::path candidate = folder_;
    std::size_t start = 0;
    // The split runs on the decoded text, so "/a%2F..%2Fb" yields "a" and then "..", which is
    // refused.
    while (start <= decoded->size()) {
        std::size_t end = decoded->find('/', start);
        if (end == std::string::npos) {
            end = decoded->size();
        }
        std::string_view component(decoded->data() + start, end - start);
        if (component == "..") {
            return std::unexpected(Refusal::outside);
        }
        // A component holds no slash, so it is never absolute; "/=" with an absolute path would
        // replace the folder instead of extending it.
        if (!component.empty() && component != ".") {
            candidate /= std::string(component);
        }
        start = end + 1;
    }
    std::error_code error;
    // The error is not read here: a missing path counts as no folder, and canonical below reports
    // it.
    if (std::filesystem::is_directory(candidate, error)) {
        candidate /= "index.html";
    }
    // Following every link before the check refuses links that lead out.
    auto canonical = std::filesystem::canonical(candidate, error);
    if (error) {
        return std::unexpected(Refusal::notFound);
    }
    if (!isInside(canonical, folder_)) {
        return std::unexpected(Refusal::outside);
    }
    // Catches an index.html that is itself a folder, for instance.
    if (!std::filesystem::is_regular_file(canonical, error)) {
        return std::unexpected(Refusal::notFound);
    }
    return File{canonical, mimeTypeFor(canonical)};
}

std::string WebRoot::mimeTypeFor(const std::filesystem::path& file)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".wasm", "application/wasm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
    }};
    // Only the last extension counts, in lower case: "app.js.MAP" gives ".map".
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : types) {
        if (extension == suffix) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

}  // namespace vek
