#pragma once

#include "Platform/Foundation/URL.h"

#include <optional>
#include <string>

namespace vek {

// One URL the system asks a scene to open, with the application that asked
// for it when known.
class UIOpenURLContext {
public:
    explicit UIOpenURLContext(URL url, std::optional<std::string> sourceApplication = std::nullopt)
        : url_(std::move(url)), sourceApplication_(std::move(sourceApplication))
    {
    }

    [[nodiscard]] const URL& url() const noexcept { return url_; }
    [[nodiscard]] const std::optional<std::string>& sourceApplication() const noexcept { return sourceApplication_; }

private:
    URL url_;
    std::optional<std::string> sourceApplication_;
};

}  // namespace vek
