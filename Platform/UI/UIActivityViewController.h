#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/UI/UIViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vek {

class UIPopoverPresentationController;

// One thing to share: a text, or a URL given by its absolute string.
struct ActivityItemText {
    std::string text;
    friend bool operator==(const ActivityItemText&, const ActivityItemText&) = default;
};
struct ActivityItemURL {
    std::string absoluteString;
    friend bool operator==(const ActivityItemURL&, const ActivityItemURL&) = default;
};
using ActivityItem = std::variant<ActivityItemText, ActivityItemURL>;

// The share sheet. The backend shows it with its share targets and, when it
// ends, calls the completion handler once with the chosen target's type (none
// when the platform reports none), whether the share completed, the returned
// items (none here) and an error.
class UIActivityViewController final : public UIViewController {
public:
    using ActivityType = std::optional<std::string>;
    using CompletionWithItemsHandler =
        std::function<void(ActivityType activityType, bool completed, std::vector<ActivityItem> returnedItems,
                           std::optional<Error> error)>;

    // `popover` is true for the pad idiom, where the sheet is a popover.
    UIActivityViewController(std::vector<ActivityItem> activityItems, bool popover);

    [[nodiscard]] const std::vector<ActivityItem>& activityItems() const noexcept { return items_; }

    // Key-value settings of the sheet; the backends read "subject".
    void setValue(std::string value, const std::string& key);
    [[nodiscard]] std::optional<std::string> value(const std::string& key) const;

    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { completion_ = std::move(handler); }
    [[nodiscard]] const CompletionWithItemsHandler& completionWithItemsHandler() const noexcept
    {
        return completion_;
    }

    // Called by the backend when the sheet ends: dismisses it, then runs the
    // completion handler (once; later calls do nothing).
    void finish(ActivityType activityType, bool completed, std::optional<Error> error);

    [[nodiscard]] std::shared_ptr<UIPopoverPresentationController> popoverPresentationController() const override
    {
        return popover_;
    }

    [[nodiscard]] std::string className() const override { return "UIActivityViewController"; }

private:
    std::vector<ActivityItem> items_;
    std::map<std::string, std::string> values_;
    CompletionWithItemsHandler completion_;
    std::shared_ptr<UIPopoverPresentationController> popover_;
    bool finished_ = false;
};

}  // namespace vek
