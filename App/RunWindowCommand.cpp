/*
 * Takes the window command from its raw words to the running application loop. The words become
 * options, the options a configuration with its sandbox ready, and that configuration feeds the
 * window backend, the notification registrar and the runtime environment, all handed to runAppHost
 * at the end. Each stage uses what the earlier ones produced, so the first failure prints one line
 * on standard error and ends the command: usageStatus for arguments that don't fit, 1 for a setup
 * step that failed.
 */
#include "App/AppHost.h"
#include "App/CommandLine.h"
#include "App/Commands.h"
#include "App/Notifications/DesktopNotifications.h"
#include "App/PluginRegistry.h"
#include "App/ShellSetup.h"
#include "App/WindowBackend.h"
#include "Runtime/SceneProxy.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vek {
namespace {

// The window build's record of what reached the scene proxy: the log on standard error.
void logSceneProxyEvent(const SceneProxyEvent& event)
{
    switch (event.kind) {
    case SceneProxyEvent::Kind::connect:
        std::fprintf(stderr, "vekshell: sceneProxy.connect role=%s\n",
                     event.session ? event.session->role().c_str() : "");
        break;
    case SceneProxyEvent::Kind::openURLContexts: {
        // One line per opening; the contexts are a set, so sorted.
        std::vector<std::string> urls;
        for (const auto& context : event.urlContexts) {
            urls.push_back(context->url().absoluteString());
        }
        // A set of shared pointers iterates in address order, which can differ from run to run;
        // sorting the text keeps the log line repeatable.
        std::sort(urls.begin(), urls.end());
        std::string line = "vekshell: sceneProxy.openURLContexts";
        for (const auto& url : urls) {
            line += ' ' + url;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        break;
    }
    case SceneProxyEvent::Kind::continueUserActivity:
        std::fprintf(stderr, "vekshell: sceneProxy.continueUserActivity %s\n",
                     event.userActivity ? event.userActivity->activityType().c_str() : "");
        break;
    }
}

}  // namespace

int runWindowCommand(int argc, char** argv, const std::vector<std::string>& arguments)
{
    // Operands are URLs to open (a desktop entry's "run %U"). "--inspect"
    // is a flag that may also say "=open".
    std::vector<std::string> words;
    bool openInspector = false;
    // Looks only as far as "--": with `-- --inspect=open` the word is an operand and the inspector
    // stays closed.
    for (const auto& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--inspect=open") {
            openInspector = true;
        }
    }
    for (const auto& argument : arguments) {
        // The parser knows "inspect" as a plain flag, so `--inspect=open` reaches it as
        // `--inspect` and openInspector carries the "open" part.
        words.push_back(openInspector && argument == "--inspect=open" ? "--inspect" : argument);
    }
    auto options = CommandLine::parse(words, {"config", "web-root", "data-root", "dev-url"},
                                      {"automation", "inspect", "watch", "verbose"}, true);
    if (!options) {
        std::fprintf(stderr, "vekshell run: %s\n", options.error().c_str());
        return usageStatus;
    }
    ShellOptions shell{options->value("config"), options->value("web-root"), options->value("data-root")};
    auto configuration = startShell(shell);
    if (!configuration) {
        std::fprintf(stderr, "vekshell run: %s\n", configuration.error().c_str());
        return 1;
    }
    if (auto devUrl = options->value("dev-url")) {
        auto origin = devServerOrigin(*devUrl);
        if (!origin) {
            std::fprintf(stderr, "vekshell run: --dev-url %s %s\n", devUrl->c_str(), origin.error().c_str());
            return usageStatus;
        }
        // The configuration keeps the origin that devServerOrigin derived, not the URL as typed.
        // Without --dev-url, the devUrl already in the configuration stays.
        configuration->devUrl = *origin;
    }
    // The flag can switch inspection on but not off, as a true value from the configuration
    // survives. The three settings below are overwritten by the command line either way.
    configuration->inspect = configuration->inspect || options->flag("inspect");
    configuration->inspectOpen = openInspector;
    configuration->verbose = options->flag("verbose");
    configuration->watch = options->flag("watch");
    // Tests the merged configuration rather than the options, so it has to come after both values
    // are settled.
    if (configuration->watch && configuration->devUrl) {
        std::fprintf(stderr, "vekshell run: --watch reloads from the web root; a dev server reloads by itself\n");
        return usageStatus;
    }
    if (configuration->devUrl) {
        std::fprintf(stderr, "vekshell: loading the app from %s (the bridge is given to that origin only)\n",
                     configuration->devUrl->c_str());
    }
    auto backend = makeWindowBackend(*configuration, options->flag("automation"), options->operands());
    if (!backend) {
        std::fprintf(stderr, "vekshell run: %s\n", backend.error().c_str());
        return 1;
    }
    // The backend is emptied piece by piece: its prompts and front check go here, its web view
    // factory and platform further down, each moved once.
    auto registrar = installDesktopNotifications(*configuration, std::move(backend->notificationPrompt),
                                                 std::move(backend->replyPrompt), std::move(backend->isInFront));
    if (!registrar) {
        std::fprintf(stderr, "vekshell run: %s\n", registrar.error().c_str());
        return 1;
    }
    auto runtime = std::make_shared<RuntimeEnvironment>();
    // Copies the configuration, so changes to it must be made above this line to reach the
    // runtime.
    runtime->configuration = *configuration;
    runtime->webViewFactory = std::move(backend->webViewFactory);
    runtime->pluginFactories = registeredPluginFactories();
    runtime->sceneProxy = std::make_shared<SceneProxy>(std::vector<SceneProxy::Observer>{logSceneProxyEvent});
    return runAppHost(argc, argv, std::move(runtime), std::move(backend->platform), std::move(*registrar));
}

}  // namespace vek
