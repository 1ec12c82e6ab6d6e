/*
 * Sorts the items of a share in one pass into parallel lists, then renders these as clipboard text
 * or as an xdg-email command line. A URL counts as a file only when it resolves to a path on this
 * machine, and as a link otherwise. Both renderings read the finished lists, so no URL is parsed
 * again after the sorting.
 */
#include "Platform/UI/Gtk/ShareContent.h"

#include "Platform/Foundation/URL.h"

#include <filesystem>

namespace vek {
namespace {

std::optional<std::string> localPath(const URL& url)
{
    if (!url.isFileURL()) {
        return std::nullopt;
    }
    auto host = url.host();
    // A file URL on another host names nothing on this machine, so it yields no path and ends up
    // among the links.
    if (host && !host->empty() && *host != "localhost") {
        return std::nullopt;
    }
    std::string path = url.path();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    return path;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

}  // namespace

ShareContent ShareContent::from(const std::vector<ActivityItem>& items, std::optional<std::string> subject)
{
    ShareContent content;
    content.subject = std::move(subject);
    for (const ActivityItem& item : items) {
        if (const auto* text = std::get_if<ActivityItemText>(&item)) {
            content.texts.push_back(text->text);
            content.lines.push_back(text->text);
            content.entries.push_back(Entry{Entry::Kind::text, text->text, {}, {}});
            continue;
        }
        const std::string& absolute = std::get<ActivityItemURL>(item).absoluteString;
        content.uris.push_back(absolute);
        content.lines.push_back(absolute);
        auto url = URL::fromString(absolute);
        // A string that does not parse as a URL also takes the link branch, so no item is lost.
        if (auto path = url ? localPath(*url) : std::nullopt) {
            const std::filesystem::path local(*path);
            // For /home/a/b.txt the title is b.txt and the detail /home/a. The entry copies the
            // path, so it has to be built before the move below.
            content.entries.push_back(
                Entry{Entry::Kind::file, local.filename().string(), local.parent_path().string(), *path});
            content.files.push_back(std::move(*path));
        } else {
            content.links.push_back(absolute);
            content.entries.push_back(Entry{Entry::Kind::link, absolute, {}, {}});
        }
    }
    return content;
}

std::string ShareContent::clipboardText() const
{
    return joinLines(lines);
}

std::vector<std::string> ShareContent::emailArguments() const
{
    std::vector<std::string> arguments{"xdg-email", "--utf8"};
    // xdg-email refuses an option with an empty value.
    if (subject && !subject->empty()) {
        arguments.insert(arguments.end(), {"--subject", *subject});
    }
    // Texts precede links here whatever the item order, unlike on the clipboard.
    std::vector<std::string> body = texts;
    body.insert(body.end(), links.begin(), links.end());
    if (std::string text = joinLines(body); !text.empty()) {
        arguments.insert(arguments.end(), {"--body", std::move(text)});
    }
    for (const std::string& file : files) {
        arguments.insert(arguments.end(), {"--attach", file});
    }
    return arguments;
}

}  // namespace vek
