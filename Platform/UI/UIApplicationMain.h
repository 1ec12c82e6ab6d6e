#pragma once

#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UI/UIClassRegistry.h"
#include "Platform/UI/UIPlatform.h"

#include <memory>
#include <optional>
#include <string>

namespace vek {

// What the application loop runs with, set up by main before the loop.
struct UIApplicationEnvironment {
    std::unique_ptr<UIPlatform> platform;
    // The principal class, the application delegate and the scene delegates, by name.
    UIClassRegistry classes;
    // Remote-notification registration and the icon badge; none: both do nothing.
    std::shared_ptr<RemoteNotificationRegistrar> registrar;
};

// Runs the application: makes the application object (the principal class by
// name, or UIApplication when none is named) and one instance of the delegate
// class, makes it the shared application, then runs the platform's loop
// (launch, scene connections, events). Returns when the loop ends, with the
// loop's status: 0 for a normal end. A principal or delegate class name that is
// not registered (or names another kind of class) ends at once with status 70.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName, UIApplicationEnvironment environment);

}  // namespace vek
