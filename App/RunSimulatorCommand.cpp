/*
 * Runs the app against simulated platform pieces that report through one SimulatorChannel, while a
 * SimulatorSession reads standard input. The command line is checked first, then the shell is
 * started, standard output is captured, and the notification, UI and web view pieces are built
 * around the channel and handed to runAppHost. Several of them keep references to the channel or
 * the session, which are locals of runSimulatorCommand, so these have to outlive the run. Once the
 * capture has started, each way out stops it.
 */
#include "App/AppHost.h"
#include "App/CommandLine.h"
#include "App/Commands.h"
#include "App/Notifications/SimulatedNotifications.h"
#include "App/PluginRegistry.h"
#include "App/ShellSetup.h"
#include "App/Simulator/SimulatorSession.h"
#include "App/Simulator/StdoutCapture.h"
#include "Platform/Foundation/URLSession/Simulated/SimulatedRequestReport.h"
#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/Simulated/WorkInFlight.h"
#include "Platform/UI/Simulated/SimulatedUIPlatform.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UI/UIApplication.h"
#include "Runtime/SceneProxy.h"
#include "Runtime/WebView/Simulated/SimulatedWebView.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>

namespace vek {
namespace {

// The simulator prints what reaches the scene proxy as "sceneProxy.*" lines.
SceneProxy::Observer printSceneProxyEvents(SimulatorChannel& channel)
{
    // The channel is captured by reference and must outlive the observer.
    return [&channel](const SceneProxyEvent& event) {
        nlohmann::json fields = nlohmann::json::object();
        // An event without a scene, or whose scene has no session, is printed without a role.
        if (event.scene && event.scene->session()) {
            fields["role"] = event.scene->session()->role();
        }
        switch (event.kind) {
        case SceneProxyEvent::Kind::connect:
            channel.platform("sceneProxy.connect", std::move(fields));
            break;
        case SceneProxyEvent::Kind::openURLContexts: {
            auto urls = nlohmann::json::array();
            for (const auto& context : event.urlContexts) {
                urls.push_back(context->url().absoluteString());
            }
            // Sorted so that the line does not depend on the order the contexts are held in; a set
            // of shared pointers is ordered by address, which changes between runs.
            std::sort(urls.begin(), urls.end());
            fields["urls"] = std::move(urls);
            channel.platform("sceneProxy.openURLContexts", std::move(fields));
            break;
        }
        case SceneProxyEvent::Kind::continueUserActivity:
            fields["activityType"] = event.userActivity ? event.userActivity->activityType() : "";
            channel.platform("sceneProxy.continueUserActivity", std::move(fields));
            break;
        }
    };
}

// The URLs of the command line, opened in the first window scene once it has
// connected, as one opening: a cold start opened with them.
SceneProxy::Observer openAtConnect(std::set<std::shared_ptr<UIOpenURLContext>> contexts)
{
    // Held through a shared pointer so that copies of the observer share one set: once any copy
    // has used the URLs, they are gone for all.
    auto pending = std::make_shared<std::set<std::shared_ptr<UIOpenURLContext>>>(std::move(contexts));
    return [pending](const SceneProxyEvent& event) {
        // The empty test makes this happen once. Later window connections find nothing pending,
        // and without URLs on the command line even the first one does.
        if (event.kind != SceneProxyEvent::Kind::connect || pending->empty() || !event.session ||
            event.session->role() != "window") {
            return;
        }
        // After the connection has been handled, not inside it.
        DispatchQueue::main().async([scene = event.scene, contexts = std::move(*pending)]() mutable {
            // The block runs later from the main queue, so the application is looked up then; if
            // there is none, the URLs are dropped.
            if (auto* application = UIApplication::shared()) {
                application->openURLContexts(scene, std::move(contexts));
            }
        });
        // A moved-from set is valid but not guaranteed to be empty, and the test above relies on
        // it being empty.
        pending->clear();
    };
}

}  // namespace

int runSimulatorCommand(int argc, char** argv, const std::vector<std::string>& arguments)
{
    // Operands are URLs the app is opened with.
    auto options = CommandLine::parse(arguments, {"config", "data-root", "idiom", "push-provider"}, {}, true);
    if (!options) {
        std::fprintf(stderr, "vekshell sim: %s\n", options.error().c_str());
        return usageStatus;
    }
    std::set<std::shared_ptr<UIOpenURLContext>> openContexts;
    for (const auto& operand : options->operands()) {
        auto url = URL::fromString(operand);
        if (!url) {
            std::fprintf(stderr, "vekshell sim: \"%s\" is not a URL\n", operand.c_str());
            return usageStatus;
        }
        // The set compares pointers, not URLs, so a URL given twice makes two contexts.
        openContexts.insert(std::make_shared<UIOpenURLContext>(std::move(*url)));
    }
    auto idiomName = options->value("idiom").value_or("phone");
    if (idiomName != "phone" && idiomName != "pad") {
        std::fprintf(stderr, "vekshell sim: --idiom must be phone or pad\n");
        return usageStatus;
    }
    ShellOptions shell{options->value("config"), std::nullopt, options->value("data-root")};
    auto configuration = startShell(shell);
    if (!configuration) {
        std::fprintf(stderr, "vekshell sim: %s\n", configuration.error().c_str());
        return 1;
    }
    // Comes before the channel, which writes to the descriptor the capture provides. From the
    // start call below, each captured line goes out as a "stdout" message, so ordinary prints do
    // not mix with the protocol.
    auto capture = StdoutCapture::redirect();
    if (!capture) {
        std::fprintf(stderr, "vekshell sim: %s\n", capture.error().c_str());
        return 1;
    }
    SimulatorChannel channel((*capture)->protocolFd());
    (*capture)->start([&channel](std::string line) { channel.write({{"type", "stdout"}, {"text", line}}); });
    // "http.request" lines for every download; flushes wait for running ones.
    auto transfers = std::make_shared<WorkInFlight>();
    reportRequestsToSimulator(channel, transfers);

    auto registrar = installSimulatedNotifications(channel, *configuration, options->value("push-provider"));
    // The capture is running by now, so this early return has to stop it just as the normal end
    // does.
    if (!registrar) {
        std::fprintf(stderr, "vekshell sim: %s\n", registrar.error().c_str());
        (*capture)->stop();
        return 1;
    }

    auto platform = std::make_unique<SimulatedUIPlatform>(
        channel, idiomName == "pad" ? UIUserInterfaceIdiom::pad : UIUserInterfaceIdiom::phone);
    // Taken before the platform is moved into runAppHost. Moving the unique_ptr leaves the object
    // where it is, so the pointer stays good for as long as the new owner keeps the platform.
    SimulatedUIPlatform* loop = platform.get();
    SimulatorSession session(channel, **capture, transfers, [loop](int status) { loop->stop(status); });

    auto runtime = std::make_shared<RuntimeEnvironment>();
    runtime->configuration = *configuration;
    runtime->webViewFactory = makeSimulatedWebViewFactory(
        channel, [&session](const std::shared_ptr<Bridge>& bridge) { session.pageAttached(bridge); });
    runtime->pluginFactories = registeredPluginFactories();
    runtime->sceneProxy = std::make_shared<SceneProxy>(
        std::vector<SceneProxy::Observer>{printSceneProxyEvents(channel), openAtConnect(std::move(openContexts))});

    // Started only when the runtime is complete, just before the host takes over.
    session.startReading(STDIN_FILENO);
    int status = runAppHost(argc, argv, std::move(runtime), std::move(platform), std::move(*registrar));
    // What plugins wrote last still goes out before the protocol stream closes.
    (*capture)->stop();
    return status;
}

}  // namespace vek
