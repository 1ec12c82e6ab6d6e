#pragma once

#include "Platform/UI/UIActivityViewController.h"

#include <optional>
#include <string>
#include <vector>

namespace vek {

// Identifiers of the share dialog's targets, reported as the activity type.
namespace ShareTargets {
inline constexpr const char* copy = "dev.vekshell.share.copy";
inline constexpr const char* openWith = "dev.vekshell.share.open";
inline constexpr const char* email = "dev.vekshell.share.email";
inline constexpr const char* saveCopy = "dev.vekshell.share.save";
}  // namespace ShareTargets

// What a share sheet carries, sorted for its targets: texts, web links and
// local files, each in the order of the items.
struct ShareContent {
    // One item as the dialog lists it: a file by its name with its folder
    // beside it, a link or a text as it stands.
    struct Entry {
        enum class Kind { text, link, file };
        Kind kind = Kind::text;
        std::string title;
        // The folder of a file; empty for the others.
        std::string detail;
        // The local path of a file; empty for the others.
        std::string path;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<std::string> texts;
    // URLs that do not name a local file, as absolute strings.
    std::vector<std::string> links;
    // Local paths of file URLs (file:///path or file://localhost/path).
    std::vector<std::string> files;
    // Every URL item's absolute string, files included.
    std::vector<std::string> uris;
    // Every item as text (a URL as its absolute string), in item order.
    std::vector<std::string> lines;
    // Every item in item order, as the dialog lists it.
    std::vector<Entry> entries;
    std::optional<std::string> subject;

    [[nodiscard]] static ShareContent from(const std::vector<ActivityItem>& items, std::optional<std::string> subject);

    // The text put on the clipboard: one item per line.
    [[nodiscard]] std::string clipboardText() const;

    // The argument vector of xdg-email: subject, a body of the texts and
    // links, the files as attachments. The values are the page's, so they are
    // passed as separate arguments and never through a shell.
    [[nodiscard]] std::vector<std::string> emailArguments() const;
};

}  // namespace vek
