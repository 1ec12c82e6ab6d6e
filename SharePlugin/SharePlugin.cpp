/*
 * Gathers what a call wants to share into a list of items, then shows them in an activity sheet.
 * share reads the options where it is called and hops to the main queue, where presentShareSheet
 * builds the sheet and looks for a controller to present it. The call is rejected early when there
 * are no items, no presenter or another sheet is open; otherwise the sheet's completion handler
 * settles it.
 */
#include "SharePlugin/SharePlugin.h"

#include "vekshell/DispatchQueue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIPopoverPresentationController.h"
#include "Runtime/BridgeProtocol.h"

namespace vek {

// The method names here match those bound in exportMethods; a new method needs an entry in both.
PluginIdentity SharePlugin::identity()
{
    return PluginIdentity{
        "SharePlugin",
        "Share",
        {PluginMethod("canShare", PluginReturnType::promise), PluginMethod("share", PluginReturnType::promise)},
    };
}

SharePlugin::SharePlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName)
    : Plugin(identity(), std::move(bridge), std::move(pluginId), std::move(pluginName))
{
    exportMethods();
}

SharePlugin::SharePlugin() : Plugin(identity())
{
    exportMethods();
}

void SharePlugin::exportMethods()
{
    exportMethod("canShare", &SharePlugin::canShare);
    exportMethod("share", &SharePlugin::share);
}

void SharePlugin::canShare(const PluginCallPtr& call)
{
    call->resolve(JSObject{{"value", true}});
}

void SharePlugin::share(const PluginCallPtr& call)
{
    std::vector<ActivityItem> items;
    // Text that is no URL is left out.
    auto addURL = [&items](const std::string& text) {
        if (auto url = URL::fromString(text)) {
            items.emplace_back(ActivityItemURL{url->absoluteString()});
        }
    };
    if (auto text = call->getString("text")) {
        items.emplace_back(ActivityItemText{std::move(*text)});
    }
    if (auto url = call->getString("url")) {
        addURL(*url);
    }
    // A title is only the subject, not an item, so a call with nothing but a title is rejected
    // below.
    auto title = call->getString("title");
    if (auto files = call->getArray("files")) {
        for (const auto& file : *files) {
            // Entries that are not strings are skipped.
            if (const auto* fileString = file.asString()) {
                addURL(*fileString);
            }
        }
    }
    // Also reached when options were given but none was usable, such as a single URL that does not
    // parse.
    if (items.empty()) {
        call->reject(noItemsMessage);
        return;
    }
    // A pending dispatch must not keep the plugin alive.
    std::weak_ptr<Plugin> weakPlugin = weak_from_this();
    // The call is held strongly, so it can be answered even if the plugin is gone by then; lock()
    // then gives null and the call is rejected for want of a presenter. The lambda is mutable so
    // that the items and title can be moved out.
    DispatchQueue::main().async([weakPlugin, call, items = std::move(items), title = std::move(title)]() mutable {
        presentShareSheet(weakPlugin.lock(), call, std::move(items), std::move(title));
    });
}

void SharePlugin::presentShareSheet(const std::shared_ptr<Plugin>& plugin, const PluginCallPtr& call,
                                    std::vector<ActivityItem> items, std::optional<std::string> title)
{
    auto* application = UIApplication::shared();
    const bool popover = application != nullptr && application->userInterfaceIdiom() == UIUserInterfaceIdiom::pad;
    auto controller = std::make_shared<UIActivityViewController>(std::move(items), popover);
    if (title) {
        controller->setValue(std::move(*title), "subject");
    }
    controller->setCompletionWithItemsHandler(
        [call](UIActivityViewController::ActivityType activityType, bool completed, std::vector<ActivityItem>,
               std::optional<Error> error) {
            // An error wins over the completed flag. A completed share without an activity type
            // resolves with an empty string.
            if (error) {
                call->reject(sharingErrorMessage, std::nullopt, std::move(error));
            } else if (completed) {
                call->resolve(JSObject{{"activityType", activityType.value_or("")}});
            } else {
                call->reject(canceledMessage);
            }
        });

    std::shared_ptr<UIViewController> presenter;
    if (plugin) {
        if (auto bridge = plugin->bridge()) {
            presenter = bridge->viewController();
        }
    }
    if (presenter) {
        // Ends at the last controller in the chain, since one that already presents another cannot
        // present the sheet. With a dialog open over the bridge's controller, the dialog becomes
        // the presenter. A share sheet anywhere along the way means a share is under way.
        for (auto next = presenter->presentedViewController(); next; next = next->presentedViewController()) {
            if (std::dynamic_pointer_cast<UIActivityViewController>(next)) {
                call->reject(busyMessage);
                return;
            }
            presenter = next;
        }
    }
    if (!presenter) {
        call->reject(noPresenterMessage);
        return;
    }
    // Present only when the sheet is shown as a popover, which needs an anchor before it is
    // presented.
    if (auto anchor = controller->popoverPresentationController()) {
        // The sheet sits at the centre of the presenter's view, with no arrow.
        auto view = presenter->view();
        CGRect bounds = view->bounds();
        anchor->setSourceView(view);
        // The source rectangle is in the view's own coordinates, hence bounds: a view of 1000 by
        // 800 with its origin at zero gives the point (500, 400).
        anchor->setSourceRect(CGRect{{bounds.midX(), bounds.midY()}, {0, 0}});
        anchor->setPermittedArrowDirections(UIPopoverArrowDirections::none);
    }
    presenter->present(controller, true);
}

}  // namespace vek
