#pragma once

#include "Platform/UI/UIActivityViewController.h"
#include "vekshell/Plugin.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// The "Share" plugin: opens the platform's share sheet for a text, a URL and
// files, with an optional subject, and answers with the share target the user
// chose. It keeps no state between calls: whether a share is under way is read
// from the chain of view controllers presented over the bridge's.
class SharePlugin final : public Plugin {
public:
    static constexpr const char* className = "SharePlugin";

    SharePlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName);
    SharePlugin();

    // Resolves {"value": true}.
    void canShare(const PluginCallPtr& call);
    // Options "text", "url", "title", "files"; resolves {"activityType": S}.
    void share(const PluginCallPtr& call);

    // Rejection messages.
    static constexpr const char* noItemsMessage = "Must provide at least url, text or files";
    static constexpr const char* busyMessage = "Can't share while sharing is in progress";
    static constexpr const char* sharingErrorMessage = "Error sharing item";
    static constexpr const char* canceledMessage = "Share canceled";
    // No view controller to present the sheet from (the plugin went away, the
    // bridge has none, or a popover found no presenter): the call still settles.
    static constexpr const char* noPresenterMessage = "Can't share: no view to present the share sheet from";

private:
    static PluginIdentity identity();
    void exportMethods();

    // On the main queue: shows the sheet over the last controller of the
    // bridge's presented chain. `plugin` is held weakly by the caller.
    static void presentShareSheet(const std::shared_ptr<Plugin>& plugin, const PluginCallPtr& call,
                                  std::vector<ActivityItem> items, std::optional<std::string> title);
};

}  // namespace vek
