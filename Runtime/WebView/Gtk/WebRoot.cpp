#include "Runtime/WebView/Gtk/WebRoot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

namespace vek {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0') {
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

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
    std::error_code error;
    auto canonical = std::filesystem::canonical(folder, error);
    folder_ = error ? std::filesystem::path() : canonical;
}

std::expected<WebRoot::File, WebRoot::Refusal> WebRoot::resolve(std::string_view percentEncodedPath) const
{
    if (percentEncodedPath.empty() || percentEncodedPath.front() != '/') {
        return std::unexpected(Refusal::invalid);
    }
    auto decoded = percentDecode(percentEncodedPath);
    if (!decoded) {
        return std::unexpected(Refusal::invalid);
    }
    if (folder_.empty()) {
        return std::unexpected(Refusal::notFound);
    }
    std::filesystem::path candidate = folder_;
    std::size_t start = 0;
    while (start <= decoded->size()) {
        std::size_t end = decoded->find('/', start);
        if (end == std::string::npos) {
            end = decoded->size();
        }
        std::string_view component(decoded->data() + start, end - start);
        if (component == "..") {
            return std::unexpected(Refusal::outside);
        }
        if (!component.empty() && component != ".") {
            candidate /= std::string(component);
        }
        start = end + 1;
    }
    std::error_code error;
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
