/*
 * Parses, builds and edits URLs held as separate parts together with their joined text. The path
 * is stored percent-encoded: plain paths are encoded on the way in, and path() and its relatives
 * decode on the way out. Code that sets the parts must finish with rebuild(), which makes the
 * joined text anew. Edits go through withPath(), which returns a new URL with the other parts and
 * the confinement carried over. Resolving symlinks asks the file system about each component,
 * while standardizing and deleting components work on text alone.
 */
#include "Platform/Foundation/URL.h"

#include "Platform/Foundation/AsciiCase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace vek {
namespace {

bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isHex(char c) noexcept { return hexDigitValue(c) >= 0; }
// A first, coarse filter: fromString then allows '%' only before two hex digits, and brackets only
// around a host.
bool isURLCharacter(char c) noexcept
{
    return urlPathAllowed.contains(c) || c == '?' || c == '#' || c == '[' || c == ']' || c == '%';
}

bool hasBrackets(std::string_view s) noexcept
{
    return s.find_first_of("[]") != std::string_view::npos;
}

// userinfo@host:port, where host may be an IP literal in brackets.
bool isValidAuthority(std::string_view authority) noexcept
{
    // The last '@' ends the user information, the same choice host() makes.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (hasBrackets(authority.substr(0, at))) {
            return false;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view rest = authority;
    // Colons inside the brackets belong to the address, so the port is looked for only after ']',
    // as in [::1]:8080.
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return false;
        }
    } else if (hasBrackets(rest)) {
        return false;
    } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        // The colon is kept, so each branch leaves `rest` either empty or as ":port".
        rest.remove_prefix(colon);
    } else {
        rest = {};
    }
    if (!rest.empty()) {  // ":port"
        rest.remove_prefix(1);
        // A colon with no digits after it passes, since all_of holds for an empty range.
        if (!std::all_of(rest.begin(), rest.end(), isDigit)) {
            return false;
        }
    }
    return true;
}

// Empty components are dropped: "/a//b/" gives "a" and "b". The views point into `path`, whose
// text must outlive them.
std::vector<std::string_view> splitComponents(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::string currentDirectory()
{
    std::string buffer(256, '\0');
    // ERANGE means the buffer is too small, so it doubles from 256 to 512 and so on; any other
    // failure falls back to the root.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    // Cuts the padding off, so that back() is the path's last character and not a NUL.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace

// Takes components from the front of a queue and puts a link's target back at the front, before
// what is still to come. For /a/link/b with link pointing to ../c, the queue becomes "..", "c",
// "b" and the result is /c/b. A component that doesn't exist is kept as written, so the path of a
// file yet to be created can be resolved too.
std::string resolvePhysicalPath(std::string_view absolutePath)
{
    // Every component kept in `resolved` is a real directory entry that is not a link, so
    // dropping the last one for ".." gives the physical parent, as the kernel would.
    constexpr int maximumLinks = 40;
    std::deque<std::string> pending;
    for (auto part : splitComponents(absolutePath)) {
        pending.emplace_back(part);
    }
    std::vector<std::string> resolved;
    std::string current;  // "/" + resolved joined
    int linksFollowed = 0;
    auto rebuildCurrent = [&] {
        current.clear();
        for (const auto& part : resolved) {
            current.append("/").append(part);
        }
    };
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // At the root, ".." stays at the root.
            if (!resolved.empty()) {
                resolved.pop_back();
                rebuildCurrent();
            }
            continue;
        }
        std::string candidate = current + "/" + part;
        struct stat info {};
        // lstat describes the link itself, where stat would follow it. The limit makes a cycle
        // such as a -> b -> a come to an end.
        if (linksFollowed < maximumLinks && ::lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            // One byte more than the reported length, so that a completely filled buffer means the
            // target may be cut off. Some file systems, /proc among them, report a length of 0;
            // then 255 is the first guess.
            std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
            ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
            while (length >= 0 && static_cast<std::size_t>(length) == target.size()) {
                target.resize(target.size() * 2);
                length = ::readlink(candidate.c_str(), target.data(), target.size());
            }
            if (length > 0) {
                ++linksFollowed;
                target.resize(static_cast<std::size_t>(length));
                // An absolute target starts again from the root. A relative one continues from the
                // link's folder, because the link's own name was never added to `resolved`.
                if (target.front() == '/') {
                    resolved.clear();
                    current.clear();
                }
                auto parts = splitComponents(target);
                // Pushed in reverse, so that they end up at the front in their own order.
                for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                    pending.emplace_front(*it);
                }
                continue;
            }
        }
        resolved.push_back(std::move(part));
        current = std::move(candidate);
    }
    return current.empty() ? std::string("/") : current;
}

std::optional<URL> URL::fromString(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!isURLCharacter(c)) {
            return std::nullopt;
        }
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return std::nullopt;
        }
    }
    URL url;
    std::string_view rest = text;
    // A colon ends a scheme only if no '/', '?' or '#' comes before it: "a/b:c" is a plain path.
    if (auto stop = rest.find_first_of(":/?#"); stop != std::string_view::npos && rest[stop] == ':') {
        auto candidate = rest.substr(0, stop);
        if (!isValidURLScheme(candidate)) {
            return std::nullopt;  // a relative path may not have ':' in its first segment
        }
        url.scheme_ = std::string(candidate);
        rest.remove_prefix(stop + 1);
    }
    // The fragment goes first, since a '?' after '#' belongs to it: "p#a?b" has no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        if (fragment.find('#') != std::string_view::npos || hasBrackets(fragment)) {
            return std::nullopt;
        }
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (hasBrackets(query)) {
            return std::nullopt;
        }
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        if (!isValidAuthority(authority)) {
            return std::nullopt;
        }
        url.authority_ = std::string(authority);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (hasBrackets(rest)) {
        return std::nullopt;
    }
    url.path_ = std::string(rest);
    url.rebuild();
    return url;
}

// A relative path is joined to the working folder as it is now, and an empty one means that
// folder. The disk isn't asked whether the path is a directory; only the isDirectory hint adds a
// slash.
URL URL::fileURL(std::string_view path, DirectoryHint hint)
{
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        absolute = currentDirectory();
        if (!path.empty()) {
            if (absolute.back() != '/') {
                absolute.push_back('/');
            }
            absolute.append(path);
        }
    } else {
        absolute = std::string(path);
    }
    URL url;
    url.scheme_ = "file";
    url.authority_ = "";
    url.path_ = percentEncodePath(absolute);
    if (hint == DirectoryHint::isDirectory && url.path_.back() != '/') {
        url.path_.push_back('/');
    }
    url.rebuild();
    return url;
}

void URL::rebuild()
{
    const std::size_t size = (scheme_ ? scheme_->size() + 1 : 0) + (authority_ ? authority_->size() + 2 : 0)
                             + path_.size() + (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0);
    // Written in place, part after part: every URL made builds this text.
    absolute_.resize_and_overwrite(size, [&](char* out, std::size_t) {
        auto put = [&out](const std::string& part) {
            std::memcpy(out, part.data(), part.size());
            out += part.size();
        };
        if (scheme_) {
            put(*scheme_);
            *out++ = ':';
        }
        if (authority_) {
            *out++ = '/';
            *out++ = '/';
            put(*authority_);
        }
        put(path_);
        if (query_) {
            *out++ = '?';
            put(*query_);
        }
        if (fragment_) {
            *out++ = '#';
            put(*fragment_);
        }
        return size;
    });
}

URL URL::confinedTo(std::string directoryPath) const&
{
    return URL(*this).confinedTo(std::move(directoryPath));
}

URL URL::confinedTo(std::string directoryPath) &&
{
    // Trailing slashes go, so a directory is stored in one form; "/" itself stays.
    while (directoryPath.size() > 1 && directoryPath.back() == '/') {
        directoryPath.pop_back();
    }
    confinement_ = std::move(directoryPath);
    return std::move(*this);
}

// Expects a path that is already percent-encoded, as it is stored unchanged.
URL URL::withPath(std::string encodedPath) const
{
    // Every part but the path and the text made of them, which are new.
    URL url;
    url.scheme_ = scheme_;
    url.authority_ = authority_;
    url.path_ = std::move(encodedPath);
    url.query_ = query_;
    url.fragment_ = fragment_;
    url.confinement_ = confinement_;
    url.rebuild();
    return url;
}

std::optional<std::string> URL::host() const
{
    if (!authority_) {
        return std::nullopt;
    }
    std::string_view host = *authority_;
    if (auto at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    if (!host.empty() && host.front() == '[') {
        // Brackets stay part of an IP literal's host: [::1]:8080 gives [::1].
        return std::string(host.substr(0, host.find(']') + 1));
    }
    // Without a port, find returns npos and the whole rest is the host.
    return percentDecode(host.substr(0, host.find(':')));
}

bool URL::isFileURL() const noexcept
{
    return scheme_ && equalsIgnoringCase(*scheme_, "file");
}

std::string URL::decodedPath() const
{
    return percentDecode(path_);
}

std::string URL::path() const
{
    std::string decoded = decodedPath();
    // Slashes are removed after decoding, but never the last one, so the root stays "/".
    while (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    return decoded;
}

bool URL::hasDirectoryPath() const noexcept
{
    return !path_.empty() && path_.back() == '/';
}

namespace {

// The last non-empty component of a path, escapes kept; empty when there is none.
std::string_view lastComponent(std::string_view path) noexcept
{
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string URL::lastPathComponent() const
{
    std::string_view last = lastComponent(path_);
    if (last.empty()) {
        // Only slashes were left, so the path is the root and is its own name.
        return path_.empty() ? std::string() : std::string("/");
    }
    return percentDecode(last);
}

std::string URL::pathExtension() const
{
    std::string_view last = lastComponent(path_);
    // Decoded only when it holds an escape, which may stand for a dot.
    std::string decoded;
    if (last.find('%') != std::string_view::npos) {
        decoded = percentDecode(last);
        // `last` now views `decoded`, which is declared outside this block to stay alive until the
        // return.
        last = decoded;
    }
    return std::string(nameExtension(last));
}

// A leading dot marks no extension and neither does a trailing one: ".profile" and "name." give
// nothing, "a.tar.gz" gives "gz".
std::string_view nameExtension(std::string_view name) noexcept
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return name.substr(dot + 1);
}

URL URL::appending(std::string_view path, DirectoryHint hint) const
{
    std::string joined;
    joined.reserve(path_.size() + 2 + path.size());
    joined.append(path_);
    // An empty path also gets the slash, so appending "b" to it gives "/b".
    if (joined.empty() || joined.back() != '/') {
        joined.push_back('/');
    }
    appendPercentEncoded(joined, path, urlPathAllowed);
    if (hint == DirectoryHint::isDirectory && joined.back() != '/') {
        joined.push_back('/');
    }
    return withPath(std::move(joined));
}

URL URL::appendingPathComponent(std::string_view component) const
{
    return appending(component, DirectoryHint::inferFromPath);
}

// The result ends in a slash, except that an empty path stays empty: /a/b/ becomes /a/.
URL URL::deletingLastPathComponent() const
{
    std::string_view trimmed = path_;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    if (trimmed.empty()) {
        return withPath(path_.empty() ? std::string() : std::string("/"));
    }
    auto slash = trimmed.rfind('/');
    auto last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    // Removing ".." would lead down instead of up, so another one is added: /a/.. becomes
    // /a/../../. The escaped form %2E%2E counts as well.
    if (last == ".." || percentDecode(last) == "..") {
        return withPath(std::string(trimmed) + "/../");
    }
    if (slash == std::string_view::npos) {
        // The parent of a single relative name is the folder the path is relative to.
        return withPath("./");
    }
    return withPath(std::string(trimmed.substr(0, slash + 1)));
}

// Resolves "." and ".." in the text only: /a/./b/../c/ becomes /a/c/. If b is a link,
// resolvingSymlinksInPath may give another result, since it follows b before going up.
URL URL::standardizedFileURL() const
{
    if (!isFileURL()) {
        return *this;
    }
    std::string decoded = decodedPath();
    // These views point into `decoded`, which must stay unchanged while they are used.
    std::vector<std::string_view> kept;
    for (auto part : splitComponents(decoded)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string standardized;
    for (auto part : kept) {
        standardized.append("/").append(part);
    }
    // The root gets its only slash here; any other path gets one if it had one before.
    if (standardized.empty() || (hasDirectoryPath() && !kept.empty())) {
        standardized.push_back('/');
    }
    return withPath(percentEncodePath(standardized));
}

URL URL::resolvingSymlinksInPath() const
{
    if (!isFileURL()) {
        return *this;
    }
    std::string resolved = resolvePhysicalPath(decodedPath());
    // Resolving drops a trailing slash, so the directory form is put back, though not doubled for
    // the root.
    if (hasDirectoryPath() && resolved != "/") {
        resolved.push_back('/');
    }
    return withPath(percentEncodePath(resolved));
}

// A letter first, then letters, digits, '+', '-' or '.': "svn+ssh" passes, "1a" and empty text
// don't.
bool isValidURLScheme(std::string_view scheme) noexcept
{
    if (scheme.empty() || !isAlpha(scheme.front())) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace vek
