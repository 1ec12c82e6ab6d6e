#pragma once

#include <optional>
#include <string>

namespace vek {

// Which configuration serves a scene session: its name, the session role it is
// for and the class, by name, of the scene's delegate.
class UISceneConfiguration {
public:
    UISceneConfiguration(std::optional<std::string> name, std::string sessionRole)
        : name_(std::move(name)), role_(std::move(sessionRole))
    {
    }

    [[nodiscard]] const std::optional<std::string>& name() const noexcept { return name_; }
    [[nodiscard]] const std::string& role() const noexcept { return role_; }

    // Without a delegate class the scene connects with no delegate.
    [[nodiscard]] const std::optional<std::string>& delegateClass() const noexcept { return delegateClass_; }
    void setDelegateClass(std::string className) { delegateClass_ = std::move(className); }

private:
    std::optional<std::string> name_;
    std::string role_;
    std::optional<std::string> delegateClass_;
};

}  // namespace vek
