#include "VEKFilesystemLib/URL+Extension.h"

#include <string_view>

#include "Platform/Foundation/PercentEncoding.h"

namespace vek {
namespace {

// Every run of two or more slashes collapses to one, except that a run right after a
// colon keeps its first slash ("file:///a//b" -> "file://a/b"; the caller puts the
// third slash of the scheme back).
std::string collapseSlashRuns(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '/') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i + run < text.size() && text[i + run] == '/') {
            ++run;
        }
        bool afterColon = i > 0 && text[i - 1] == ':';
        if (afterColon) {
            out.push_back('/');
            if (run - 1 >= 2) {
                out.push_back('/');
            } else {
                out.append(run - 1, '/');
            }
        } else {
            out.push_back('/');
        }
        i += run;
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

bool needsSlash(const URL& url, bool exists, bool isDirectory)
{
    return !url.absoluteString().ends_with('/') && (isDirectory || (!exists && url.pathExtension().empty()));
}

// A path the collapse leaves alone and URL::fromString reads back as it is: it starts
// with a slash, has no run of slashes, and holds only what a URL path keeps as it is
// and whole escapes.
bool isPlainURLPath(std::string_view path)
{
    if (!path.starts_with('/')) {
        return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            if (i + 1 < path.size() && path[i + 1] == '/') {
                return false;
            }
        } else if (c == '%') {
            if (i + 2 >= path.size() || hexDigitValue(path[i + 1]) < 0 || hexDigitValue(path[i + 2]) < 0) {
                return false;
            }
            i += 2;
        } else if (!urlPathAllowed.contains(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string urlPath(const URL& url)
{
    return url.path();
}

URL repairedPathComponents(const URL& url, bool exists, bool isDirectory)
{
    URL result = url;
    if (needsSlash(url, exists, isDirectory)) {
        result = result.appendingPathComponent("");
    }
    std::string repaired = collapseSlashRuns(result.absoluteString());
    if (result.absoluteString().find(":///") != std::string::npos) {
        repaired = replaceAll(repaired, "://", ":///");
    }
    if (auto parsed = URL::fromString(repaired)) {
        result = std::move(*parsed);
    }
    return result;
}

std::optional<URL> quicklyRepairedPathComponents(URL&& url, bool exists, bool isDirectory)
{
    if (url.confinement() || url.query() || url.fragment() || !url.absoluteString().starts_with("file:///")
        || !isPlainURLPath(url.percentEncodedPath())) {
        return std::nullopt;
    }
    if (needsSlash(url, exists, isDirectory)) {
        return url.appendingPathComponent("");
    }
    return std::move(url);
}

}  // namespace vek
