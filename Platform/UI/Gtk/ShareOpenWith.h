#pragma once

#include "Platform/UI/Gtk/ShareContent.h"

#include <set>
#include <string>
#include <vector>

namespace vek {

// An application as "Open with" sees it: whether its command line takes
// local paths or URIs, and for which of the share's content types the
// system lists it (its own declarations and the user's associations).
struct OpenWithApp {
    std::string id;
    bool takesFiles = false;
    bool takesURIs = false;
    std::set<std::string> types;
    friend bool operator==(const OpenWithApp&, const OpenWithApp&) = default;
};

// What an application is handed: local paths and links, in item order.
struct OpenWithHandOver {
    std::vector<std::string> files;
    std::vector<std::string> links;
    friend bool operator==(const OpenWithHandOver&, const OpenWithHandOver&) = default;
};

// Which applications "Open with" offers for a share, and what each gets.
// An application is offered when it opens every file shared; with no file,
// when it handles the scheme of every link. It is handed the files, and a
// link only when it declares that link's scheme and takes URIs, so that a
// text editor chosen for a text file is not handed a web address or a picture.
class ShareOpenWith {
public:
    // `fileTypes` holds the content type of each of `content.files`, in order.
    ShareOpenWith(const ShareContent& content, std::vector<std::string> fileTypes);

    // The content type a link stands for: "x-scheme-handler/" and its scheme.
    [[nodiscard]] static std::string linkType(const std::string& link);

    // Every content type worth asking the system about (files' and links'),
    // each once, files' first.
    [[nodiscard]] std::vector<std::string> queriedTypes() const;

    [[nodiscard]] bool fits(const OpenWithApp& app) const;
    // The applications of `apps` that fit, in their order.
    [[nodiscard]] std::vector<OpenWithApp> offered(const std::vector<OpenWithApp>& apps) const;
    [[nodiscard]] OpenWithHandOver handOver(const OpenWithApp& app) const;

private:
    std::vector<std::string> files_;
    std::vector<std::string> fileTypes_;
    std::vector<std::string> links_;
};

}  // namespace vek
