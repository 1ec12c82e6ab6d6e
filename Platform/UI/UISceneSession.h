#pragma once

#include <memory>
#include <string>

namespace vek {

class UIScene;
class UISceneConfiguration;

// The role of a session whose scene shows the application's windows.
inline constexpr const char* UIWindowSceneSessionRoleApplication = "window";

// One scene session: its role, its persistent identifier, the configuration
// the application delegate chose for it and, once connected, its scene.
class UISceneSession {
public:
    UISceneSession(std::string persistentIdentifier, std::string role)
        : identifier_(std::move(persistentIdentifier)), role_(std::move(role))
    {
    }

    [[nodiscard]] const std::string& persistentIdentifier() const noexcept { return identifier_; }
    [[nodiscard]] const std::string& role() const noexcept { return role_; }

    [[nodiscard]] std::shared_ptr<UISceneConfiguration> configuration() const { return configuration_; }
    void setConfiguration(std::shared_ptr<UISceneConfiguration> configuration)
    {
        configuration_ = std::move(configuration);
    }

    // The scene holds its session; the session refers back weakly.
    [[nodiscard]] std::shared_ptr<UIScene> scene() const { return scene_.lock(); }
    void setScene(const std::shared_ptr<UIScene>& scene) { scene_ = scene; }

private:
    std::string identifier_;
    std::string role_;
    std::shared_ptr<UISceneConfiguration> configuration_;
    std::weak_ptr<UIScene> scene_;
};

}  // namespace vek
