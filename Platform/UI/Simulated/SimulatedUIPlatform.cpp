/*
 * Stands in for a screen and a user by exchanging JSON lines over the simulator channel. Calls
 * from the UI model are written out as platform lines, while registered actions check an incoming
 * line and pass it to the application or to the latest share sheet. The scene actions work only
 * while run is active, because application_ is set just for that time. Scenes are named on both
 * sides by their index in the application's list of connected scenes.
 */
#include "Platform/UI/Simulated/SimulatedUIPlatform.h"

#include "Platform/Foundation/URL.h"
#include "Platform/UI/UIActivityViewController.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIPopoverPresentationController.h"
#include "Platform/UI/UIViewController.h"
#include "Platform/UI/UIWindow.h"
#include "Platform/UI/UIWindowScene.h"

#include <glib.h>

#include <algorithm>

namespace vek {
namespace {

nlohmann::json optionalString(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Names follow the order of the table, so left and up together give up, left. No bits set gives an
// empty array.
nlohmann::json arrowNames(UIPopoverArrowDirection arrows)
{
    auto names = nlohmann::json::array();
    const std::pair<UIPopoverArrowDirection, const char*> all[] = {
        {UIPopoverArrowDirections::up, "up"},
        {UIPopoverArrowDirections::down, "down"},
        {UIPopoverArrowDirections::left, "left"},
        {UIPopoverArrowDirections::right, "right"},
    };
    for (const auto& [bit, name] : all) {
        if ((arrows & bit) != 0) {
            names.push_back(name);
        }
    }
    return names;
}

nlohmann::json itemJSON(const ActivityItem& item)
{
    if (const auto* text = std::get_if<ActivityItemText>(&item)) {
        return {{"text", text->text}};
    }
    return {{"url", std::get<ActivityItemURL>(item).absoluteString}};
}

}  // namespace

// The actions capture a bare this, so they may run only while this object lives. They exist before
// run is called, and the scene actions then answer with an error.
SimulatedUIPlatform::SimulatedUIPlatform(SimulatorChannel& channel, UIUserInterfaceIdiom idiom)
    : channel_(channel), idiom_(idiom)
{
    channel_.registerAction("share.finish", [this](const nlohmann::json& line) { return finishShare(line); });
    channel_.registerAction("scene.connect", [this](const nlohmann::json& line) { return connectScene(line); });
    channel_.registerAction("scene.openURL", [this](const nlohmann::json& line) { return openURL(line); });
    channel_.registerAction("scene.continueActivity",
                            [this](const nlohmann::json& line) { return continueActivity(line); });
}

SimulatedUIPlatform::~SimulatedUIPlatform() = default;

int SimulatedUIPlatform::run(UIApplication& application)
{
    // Set before the launch so that calls the application makes back into this object while
    // launching can already look up scenes.
    application_ = &application;
    application.finishLaunching();
    application.connectSceneSession(UIWindowSceneSessionRoleApplication, UISceneKind::window);
    // A stop during the launch finds no loop to quit. The flag records it, and without this test
    // the loop would start and nothing would end it.
    if (!stopped_) {
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        // Cleared so that a later stop does not quit a loop that has been released.
        loop_ = nullptr;
    }
    application_ = nullptr;
    return status_;
}

void SimulatedUIPlatform::stop(int status)
{
    status_ = status;
    stopped_ = true;
    if (loop_ != nullptr) {
        g_main_loop_quit(loop_);
    }
}

CGRect SimulatedUIPlatform::screenBounds() const
{
    return idiom_ == UIUserInterfaceIdiom::pad ? CGRect{{0, 0}, {820, 1180}} : CGRect{{0, 0}, {390, 844}};
}

// Gives -1 for a null or unconnected scene and outside run, so a window without a scene is still
// reported.
long SimulatedUIPlatform::sceneIndex(const UIScene* scene) const
{
    if (application_ == nullptr || scene == nullptr) {
        return -1;
    }
    const auto& scenes = application_->connectedScenes();
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.get() == scene; });
    return it == scenes.end() ? -1 : static_cast<long>(it - scenes.begin());
}

// Reports both the configuration's role and the session's, since the two can differ. Without a
// configuration, the name and delegate class are null and the session's role stands in for both.
void SimulatedUIPlatform::sceneConfigured(const UISceneSession& session)
{
    auto configuration = session.configuration();
    nlohmann::json fields = {
        {"name", configuration ? optionalString(configuration->name()) : nlohmann::json(nullptr)},
        {"role", configuration ? configuration->role() : session.role()},
        {"delegateClass", configuration ? optionalString(configuration->delegateClass()) : nlohmann::json(nullptr)},
        {"sessionRole", session.role()},
    };
    // The scene connects next, at the end of the list.
    if (application_ != nullptr) {
        // The present count is therefore the new scene's index: with two scenes connected, the
        // next one is reported as 2.
        fields["scene"] = application_->connectedScenes().size();
    }
    channel_.platform("scene.configured", std::move(fields));
}

void SimulatedUIPlatform::makeKeyAndVisible(UIWindow& window)
{
    auto root = window.rootViewController();
    channel_.platform("window.keyAndVisible",
                      {{"rootViewController", root ? nlohmann::json(root->className()) : nlohmann::json(nullptr)},
                       {"scene", sceneIndex(window.windowScene().get())}});
}

// A share sheet is written out with its contents and remembered for share.finish. Any other
// controller is only reported, so no action can end it later.
void SimulatedUIPlatform::present(UIViewController& presenter, const std::shared_ptr<UIViewController>& presented,
                                  bool animated)
{
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented);
    if (!sheet) {
        channel_.platform("viewController.presented", {{"viewController", presented->className()},
                                                       {"presenter", presenter.className()},
                                                       {"animated", animated}});
        return;
    }
    auto items = nlohmann::json::array();
    for (const auto& item : sheet->activityItems()) {
        items.push_back(itemJSON(item));
    }
    nlohmann::json fields = {{"items", std::move(items)}, {"animated", animated}};
    // A sheet without a subject gets no such field, rather than a null one.
    if (auto subject = sheet->value("subject")) {
        fields["subject"] = *subject;
    }
    if (auto popover = sheet->popoverPresentationController()) {
        CGRect rect = popover->sourceRect();
        fields["popover"] = {
            {"sourceRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}},
            {"arrowDirections", arrowNames(popover->permittedArrowDirections())},
            {"hasSourceView", popover->sourceView() != nullptr},
        };
    }
    // Held weakly, so this list does not keep a sheet alive once its presenter has let go of it.
    sheets_.push_back(sheet);
    channel_.platform("share.presented", std::move(fields));
}

void SimulatedUIPlatform::dismiss(const std::shared_ptr<UIViewController>& presented, bool animated)
{
    (void)animated;
    // Expired entries are swept out along with the dismissed sheet. A controller that is not a
    // share sheet matches none of the entries. Nothing is written to the channel.
    std::erase_if(sheets_, [&](const std::weak_ptr<UIActivityViewController>& weak) {
        auto sheet = weak.lock();
        return !sheet || sheet == presented;
    });
}

// Ends the latest sheet as if the user had chosen a target or cancelled. The whole line is checked
// before the sheet is touched, so a rejected line leaves it on screen and can be sent again
// corrected.
std::expected<void, std::string> SimulatedUIPlatform::finishShare(const nlohmann::json& line)
{
    // Sheets destroyed without a dismissal must go first, otherwise the last entry could be one
    // that no longer locks.
    std::erase_if(sheets_, [](const auto& weak) { return weak.expired(); });
    if (sheets_.empty()) {
        return std::unexpected("share.finish: no share sheet is on screen");
    }
    UIActivityViewController::ActivityType activityType;
    // A missing activityType and a null one mean the same: no target is reported to the completion
    // handler.
    if (line.contains("activityType") && !line["activityType"].is_null()) {
        if (!line["activityType"].is_string()) {
            return std::unexpected("share.finish: \"activityType\" must be a string or null");
        }
        activityType = line["activityType"].get<std::string>();
    }
    if (!line.contains("completed") || !line["completed"].is_boolean()) {
        return std::unexpected("share.finish: \"completed\" must be true or false");
    }
    std::optional<Error> error;
    if (line.contains("error") && !line["error"].is_null()) {
        if (!line["error"].is_string()) {
            return std::unexpected("share.finish: \"error\" must be a message string");
        }
        error = Error("vek.Simulator", 1, line["error"].get<std::string>());
    }
    // The strong reference keeps the sheet alive through finish, which dismisses it before running
    // its completion handler and may thereby remove its entry from sheets_.
    auto sheet = sheets_.back().lock();
    sheet->finish(std::move(activityType), line["completed"].get<bool>(), std::move(error));
    return {};
}

std::expected<void, std::string> SimulatedUIPlatform::connectScene(const nlohmann::json& line)
{
    if (application_ == nullptr) {
        return std::unexpected("scene.connect: the application is not running");
    }
    if (!line.contains("role") || !line["role"].is_string()) {
        return std::unexpected("scene.connect: \"role\" must be a string");
    }
    // Without this field the session is for a window scene; false asks for a scene of the other
    // kind.
    bool windowScene = true;
    if (line.contains("windowScene")) {
        if (!line["windowScene"].is_boolean()) {
            return std::unexpected("scene.connect: \"windowScene\" must be true or false");
        }
        windowScene = line["windowScene"].get<bool>();
    }
    application_->connectSceneSession(line["role"].get<std::string>(),
                                      windowScene ? UISceneKind::window : UISceneKind::other);
    return {};
}

// The errors carry no action name, because both callers put their own in front.
std::expected<std::shared_ptr<UIScene>, std::string> SimulatedUIPlatform::targetScene(const nlohmann::json& line) const
{
    if (application_ == nullptr) {
        return std::unexpected("the application is not running");
    }
    const auto& scenes = application_->connectedScenes();
    std::size_t index = 0;
    if (line.contains("scene")) {
        // A negative number, a fraction or a null is refused here; only a missing field falls back
        // to index 0.
        if (!line["scene"].is_number_unsigned()) {
            return std::unexpected("\"scene\" must be the index of a connected scene");
        }
        index = line["scene"].get<std::size_t>();
    }
    // This also covers the default: with no scene connected, index 0 is already out of range.
    if (index >= scenes.size()) {
        return std::unexpected("no connected scene has index " + std::to_string(index));
    }
    return scenes[index];
}

// Delivers all the URLs of a line as one opening. One element that is not a string or does not
// parse rejects the whole line before the application has seen any of it.
std::expected<void, std::string> SimulatedUIPlatform::openURL(const nlohmann::json& line)
{
    auto scene = targetScene(line);
    if (!scene) {
        return std::unexpected("scene.openURL: " + scene.error());
    }
    if (!line.contains("urls") || !line["urls"].is_array()) {
        return std::unexpected("scene.openURL: \"urls\" must be an array of URL strings");
    }
    // The set is ordered by pointer, so the order of the array is not kept. A URL given twice
    // makes two contexts, since each has its own address.
    std::set<std::shared_ptr<UIOpenURLContext>> contexts;
    for (const auto& element : line["urls"]) {
        auto url = element.is_string() ? URL::fromString(element.get<std::string>()) : std::nullopt;
        if (!url) {
            return std::unexpected("scene.openURL: " + element.dump() + " is no URL");
        }
        contexts.insert(std::make_shared<UIOpenURLContext>(std::move(*url)));
    }
    // application_ is not null here, as targetScene has already refused a line that arrives
    // outside run. An empty array still reaches the application, as an empty set.
    application_->openURLContexts(*scene, std::move(contexts));
    return {};
}

std::expected<void, std::string> SimulatedUIPlatform::continueActivity(const nlohmann::json& line)
{
    auto scene = targetScene(line);
    if (!scene) {
        return std::unexpected("scene.continueActivity: " + scene.error());
    }
    if (!line.contains("activityType") || !line["activityType"].is_string()) {
        return std::unexpected("scene.continueActivity: \"activityType\" must be a string");
    }
    // The activity carries only its type; its webpageURL stays unset.
    application_->continueUserActivity(*scene,
                                       std::make_shared<NSUserActivity>(line["activityType"].get<std::string>()));
    return {};
}

}  // namespace vek
