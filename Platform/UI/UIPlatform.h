#pragma once

#include "Platform/UI/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace vek {

class UIApplication;
class UISceneSession;
class UIViewController;
class UIWindow;

enum class UIUserInterfaceIdiom { phone, pad };

// What the UI model asks of the system it runs on. Two backends: GTK (real
// windows and dialogs) and simulated (headless, driven by the simulator's
// protocol). All calls arrive on the main queue.
class UIPlatform {
public:
    virtual ~UIPlatform() = default;

    // Runs the application loop: launches the application
    // (`application.finishLaunching()`), connects the initial scene sessions
    // (`application.connectSceneSession(...)`), then serves events until the
    // application quits. Returns the loop's status, 0 for a normal end.
    virtual int run(UIApplication& application) = 0;

    [[nodiscard]] virtual UIUserInterfaceIdiom idiom() const = 0;

    // The bounds a new window, and the root view it shows, start with.
    [[nodiscard]] virtual CGRect screenBounds() const { return CGRect{{0, 0}, {1024, 768}}; }

    // The application delegate chose the configuration of a connecting session
    // (`session.configuration()`); its scene connects next.
    virtual void sceneConfigured(const UISceneSession& session) { (void)session; }

    // A window became the key window and is shown, with its root view
    // controller's view.
    virtual void makeKeyAndVisible(UIWindow& window) = 0;

    // Shows `presented` over `presenter`; `presented` is already in the chain.
    virtual void present(UIViewController& presenter, const std::shared_ptr<UIViewController>& presented,
                         bool animated) = 0;
    // Takes `presented` off the screen; it has already left the chain.
    virtual void dismiss(const std::shared_ptr<UIViewController>& presented, bool animated) = 0;
};

}  // namespace vek
