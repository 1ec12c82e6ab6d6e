#include "Platform/UI/UIActivityViewController.h"

#include "Platform/UI/UIPopoverPresentationController.h"

namespace vek {

UIActivityViewController::UIActivityViewController(std::vector<ActivityItem> activityItems, bool popover)
    : items_(std::move(activityItems)),
      popover_(popover ? std::make_shared<UIPopoverPresentationController>() : nullptr)
{
}

void UIActivityViewController::setValue(std::string value, const std::string& key)
{
    values_.insert_or_assign(key, std::move(value));
}

std::optional<std::string> UIActivityViewController::value(const std::string& key) const
{
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void UIActivityViewController::finish(ActivityType activityType, bool completed, std::optional<Error> error)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    // The presenter may hold the last reference; keep this controller alive
    // until the handler has run.
    auto self = shared_from_this();
    if (presentingViewController()) {
        dismiss(true);
    }
    // The handler holds the call; release it once it has run.
    auto handler = std::move(completion_);
    completion_ = nullptr;
    if (handler) {
        handler(std::move(activityType), completed, {}, std::move(error));
    }
}

}  // namespace vek
