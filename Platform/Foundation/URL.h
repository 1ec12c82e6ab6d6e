#pragma once

#include "Platform/Foundation/PercentEncoding.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vek {

// A URL value: scheme, authority, percent-encoded path, query and fragment, with the
// path operations files need. Whether a URL names a directory is carried by a trailing
// slash on its path. Two URLs are equal when their absolute strings are.
class URL {
public:
    enum class DirectoryHint {
        inferFromPath,  // a directory exactly when the path ends in "/"
        isDirectory,    // the result gets a trailing slash
        notDirectory,   // nothing is added
    };

    // Parses an absolute URL or a relative reference; no value for text that is not a
    // valid URL (empty, characters outside the URL set, bad percent-escapes, brackets
    // outside the host, a colon in the first segment of a relative path, a bad port).
    [[nodiscard]] static std::optional<URL> fromString(std::string_view text);

    // The file URL of a file-system path; a relative path is taken from the working
    // directory. Characters that may not appear in a URL path are percent-encoded.
    [[nodiscard]] static URL fileURL(std::string_view path, DirectoryHint hint = DirectoryHint::inferFromPath);

    [[nodiscard]] const std::string& absoluteString() const noexcept { return absolute_; }
    [[nodiscard]] const std::optional<std::string>& scheme() const noexcept { return scheme_; }
    [[nodiscard]] std::optional<std::string> host() const;
    [[nodiscard]] const std::optional<std::string>& query() const noexcept { return query_; }
    [[nodiscard]] const std::optional<std::string>& fragment() const noexcept { return fragment_; }
    [[nodiscard]] bool isFileURL() const noexcept;

    // The path as it stands in the URL, escapes included.
    [[nodiscard]] const std::string& percentEncodedPath() const noexcept { return path_; }
    // The path with escapes decoded, a trailing slash kept.
    [[nodiscard]] std::string decodedPath() const;
    // The path with escapes decoded and without a trailing slash ("/" stays "/").
    [[nodiscard]] std::string path() const;
    [[nodiscard]] bool hasDirectoryPath() const noexcept;

    // The last non-empty component, decoded ("/" for the root, "" for an empty path).
    [[nodiscard]] std::string lastPathComponent() const;
    // What follows the last dot of the last component; "" when the dot is first or last.
    [[nodiscard]] std::string pathExtension() const;

    // Appends a relative path (it may hold several components, "." and ".."); an empty
    // path adds a trailing slash.
    [[nodiscard]] URL appending(std::string_view path, DirectoryHint hint = DirectoryHint::inferFromPath) const;
    [[nodiscard]] URL appendingPathComponent(std::string_view component) const;
    [[nodiscard]] URL deletingLastPathComponent() const;
    // This URL with `encodedPath` for its path, every other part kept. The caller
    // vouches that it is a path as a URL spells it: characters of a URL path and whole
    // escapes, and a leading slash when the URL has an authority.
    [[nodiscard]] URL withPercentEncodedPath(std::string encodedPath) const { return withPath(std::move(encodedPath)); }

    // File URLs only (others come back unchanged): "." and empty components dropped, ".."
    // taken lexically to the parent.
    [[nodiscard]] URL standardizedFileURL() const;
    // File URLs only (others come back unchanged): the location the kernel reaches with
    // this path. Links are followed where they exist, dangling ones included, and ".."
    // goes to the parent of what came before it after that was resolved; components
    // that do not exist are kept as written.
    [[nodiscard]] URL resolvingSymlinksInPath() const;

    // A URL made for a place inside a directory carries that directory (its path): file
    // work on it resolves beneath the directory by descriptors and never leaves it, what
    // ever links are put in the way meanwhile. URLs derived from it (appending, deleting
    // the last component, standardizing) keep it; equality ignores it.
    [[nodiscard]] URL confinedTo(std::string directoryPath) const&;
    [[nodiscard]] URL confinedTo(std::string directoryPath) &&;
    [[nodiscard]] const std::optional<std::string>& confinement() const noexcept { return confinement_; }

    // Linux has no security-scoped locations: access is never granted, so callers have
    // nothing to give back.
    [[nodiscard]] bool startAccessingSecurityScopedResource() const noexcept { return false; }
    void stopAccessingSecurityScopedResource() const noexcept {}

    friend bool operator==(const URL& a, const URL& b) noexcept { return a.absolute_ == b.absolute_; }

private:
    URL() = default;
    void rebuild();
    [[nodiscard]] URL withPath(std::string encodedPath) const;

    std::optional<std::string> scheme_;
    std::optional<std::string> authority_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string absolute_;
    std::optional<std::string> confinement_;
};

// The location a path leads to, as URL::resolvingSymlinksInPath describes.
[[nodiscard]] std::string resolvePhysicalPath(std::string_view absolutePath);

// The extension of one path component's name, as URL::pathExtension reads it: what
// follows its last dot; empty when there is no dot or the dot is first or last.
[[nodiscard]] std::string_view nameExtension(std::string_view name) noexcept;

// A URL scheme as URLs spell it: a letter, then letters, digits, '+', '-' and '.'.
[[nodiscard]] bool isValidURLScheme(std::string_view scheme) noexcept;

}  // namespace vek
