/*
 * Matches the content types of a share against the types each application is listed for.
 * queriedTypes tells the caller which types to look up, offered filters the applications through
 * fits, and handOver repeats that test before it divides files and links. When there are files,
 * they alone decide whether an application fits, and links affect only what it is handed.
 */
#include "Platform/UI/Gtk/ShareOpenWith.h"

#include <algorithm>
#include <cctype>

namespace vek {
namespace {

bool listedFor(const OpenWithApp& app, const std::string& type)
{
    return app.types.contains(type);
}

void addOnce(std::vector<std::string>& list, const std::string& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

}  // namespace

ShareOpenWith::ShareOpenWith(const ShareContent& content, std::vector<std::string> fileTypes)
    : files_(content.files), fileTypes_(std::move(fileTypes)), links_(content.links)
{
    // A missing type can be matched by no application.
    fileTypes_.resize(files_.size());
}

// The scheme is lowercased, so MAILTO:x gives x-scheme-handler/mailto. A string without a colon
// gives the bare prefix.
std::string ShareOpenWith::linkType(const std::string& link)
{
    std::string scheme;
    for (char c : link) {
        if (c == ':') {
            return "x-scheme-handler/" + scheme;
        }
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return "x-scheme-handler/";
}

std::vector<std::string> ShareOpenWith::queriedTypes() const
{
    std::vector<std::string> types;
    for (const std::string& type : fileTypes_) {
        if (!type.empty()) {
            addOnce(types, type);
        }
    }
    for (const std::string& link : links_) {
        addOnce(types, linkType(link));
    }
    return types;
}

bool ShareOpenWith::fits(const OpenWithApp& app) const
{
    // A single file of unknown type rules out every application, even one that is listed for all
    // the other files.
    if (!files_.empty()) {
        // GIO hands a file as a path or as a file:// URI, whichever the command line takes.
        return (app.takesFiles || app.takesURIs) &&
               std::all_of(fileTypes_.begin(), fileTypes_.end(),
                           [&](const std::string& type) { return !type.empty() && listedFor(app, type); });
    }
    // The test for emptiness is needed because all_of holds for an empty list: a share of texts
    // alone would otherwise fit every application that takes URIs.
    return !links_.empty() && app.takesURIs && std::all_of(links_.begin(), links_.end(), [&](const std::string& link) {
               return listedFor(app, linkType(link));
           });
}

std::vector<OpenWithApp> ShareOpenWith::offered(const std::vector<OpenWithApp>& apps) const
{
    std::vector<OpenWithApp> fitting;
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(fitting),
                 [this](const OpenWithApp& app) { return fits(app); });
    return fitting;
}

OpenWithHandOver ShareOpenWith::handOver(const OpenWithApp& app) const
{
    OpenWithHandOver handOver;
    if (!fits(app)) {
        return handOver;
    }
    handOver.files = files_;
    if (app.takesURIs) {
        // Links can drop out only when there are files, since without files fits has already
        // required the type of every link.
        std::copy_if(links_.begin(), links_.end(), std::back_inserter(handOver.links),
                     [&](const std::string& link) { return listedFor(app, linkType(link)); });
    }
    return handOver;
}

}  // namespace vek
