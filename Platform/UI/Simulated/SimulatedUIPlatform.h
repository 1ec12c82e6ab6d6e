#pragma once

#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/UI/UIPlatform.h"

#include <memory>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace vek {

class UIActivityViewController;
class UIScene;

// The headless UI backend of the simulator. What the UI model asks of it goes
// out as "platform" lines on the channel ("scene.configured",
// "window.keyAndVisible", "share.presented"); what the user does comes in as
// the actions it registers ("share.finish", "scene.connect", "scene.openURL",
// "scene.continueActivity"). See docs/simulator.md.
//
// Its loop is a GMainLoop on the default main context (the main queue), which
// runs until `stop`.
class SimulatedUIPlatform final : public UIPlatform {
public:
    SimulatedUIPlatform(SimulatorChannel& channel, UIUserInterfaceIdiom idiom);
    ~SimulatedUIPlatform() override;

    // Launches the application, connects one window scene session of role
    // "window", then runs the loop until `stop`.
    int run(UIApplication& application) override;
    // Ends the loop; `run` returns `status`. Main queue only.
    void stop(int status);

    [[nodiscard]] UIUserInterfaceIdiom idiom() const override { return idiom_; }
    // A phone of 390 x 844 points, a pad of 820 x 1180.
    [[nodiscard]] CGRect screenBounds() const override;
    void sceneConfigured(const UISceneSession& session) override;
    void makeKeyAndVisible(UIWindow& window) override;
    void present(UIViewController& presenter, const std::shared_ptr<UIViewController>& presented,
                 bool animated) override;
    void dismiss(const std::shared_ptr<UIViewController>& presented, bool animated) override;

private:
    [[nodiscard]] std::expected<void, std::string> finishShare(const nlohmann::json& line);
    [[nodiscard]] std::expected<void, std::string> connectScene(const nlohmann::json& line);
    [[nodiscard]] std::expected<void, std::string> openURL(const nlohmann::json& line);
    [[nodiscard]] std::expected<void, std::string> continueActivity(const nlohmann::json& line);
    // The connected scene a line names with "scene" (its index), or the first one.
    [[nodiscard]] std::expected<std::shared_ptr<UIScene>, std::string> targetScene(const nlohmann::json& line) const;
    [[nodiscard]] long sceneIndex(const UIScene* scene) const;

    SimulatorChannel& channel_;
    UIUserInterfaceIdiom idiom_;
    UIApplication* application_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool stopped_ = false;
    int status_ = 0;
    // Share sheets on screen, the latest last.
    std::vector<std::weak_ptr<UIActivityViewController>> sheets_;
};

}  // namespace vek
