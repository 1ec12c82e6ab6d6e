/*
 * Checks the environment, builds the delegate and the application, and runs the platform's loop to
 * its end. Each setup failure is reported on stderr and returns before an application object
 * exists. After that the result is whatever status the platform's run returned.
 */
#include "Platform/UI/UIApplicationMain.h"

#include "Platform/UI/UIApplication.h"

#include <cstdio>

namespace vek {
namespace {

// EX_SOFTWARE: the program is set up wrongly.
constexpr int setupFailureStatus = 70;

}  // namespace

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName, UIApplicationEnvironment environment)
{
    (void)argc, (void)argv;
    if (!environment.platform) {
        std::fprintf(stderr, "vekshell: UIApplicationMain: no platform backend\n");
        return setupFailureStatus;
    }
    // UIApplication is the one application class: it needs the platform to be made.
    if (principalClassName && *principalClassName != "UIApplication") {
        std::fprintf(stderr, "vekshell: UIApplicationMain: unknown application class %s\n",
                     principalClassName->c_str());
        return setupFailureStatus;
    }
    std::shared_ptr<UIApplicationDelegate> delegate;
    if (delegateClassName) {
        // Must happen before the registry is moved into the application below. The cast yields
        // null for an unknown name and for a class of another kind alike, so one check covers
        // both.
        delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(environment.classes.make(*delegateClassName));
        if (!delegate) {
            std::fprintf(stderr, "vekshell: UIApplicationMain: %s is no registered application delegate class\n",
                         delegateClassName->c_str());
            return setupFailureStatus;
        }
    }
    // The application keeps only a reference to the platform; environment is a parameter and
    // outlives this local.
    UIApplication application(*environment.platform, std::move(environment.classes),
                              std::move(environment.registrar));
    application.setDelegate(std::move(delegate));
    int status = 0;
    {
        // The scope also spans terminate(), so applicationWillTerminate can still use
        // UIApplication::shared().
        UIApplication::SharedScope scope(application);
        status = environment.platform->run(application);
        application.terminate();
    }
    return status;
}

}  // namespace vek
