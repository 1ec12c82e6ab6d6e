#pragma once

#include "Platform/Foundation/URL.h"

#include <optional>
#include <string>

namespace vek {

// An activity the user began elsewhere and continues in the application.
class NSUserActivity {
public:
    explicit NSUserActivity(std::string activityType) : activityType_(std::move(activityType)) {}

    [[nodiscard]] const std::string& activityType() const noexcept { return activityType_; }

    [[nodiscard]] const std::optional<URL>& webpageURL() const noexcept { return webpageURL_; }
    void setWebpageURL(std::optional<URL> url) { webpageURL_ = std::move(url); }

private:
    std::string activityType_;
    std::optional<URL> webpageURL_;
};

}  // namespace vek
