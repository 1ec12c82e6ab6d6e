#include "App/AppDelegate.h"
#include "App/AppHost.h"
#include "App/SceneDelegate.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIWindowScene.h"
#include "Runtime/BridgeViewController.h"
#include "Runtime/RuntimeEnvironment.h"
#include "Runtime/SceneProxy.h"
#include "tests/unit/Support/RecordingUIPlatform.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// Start-up steps as they happen, from the web view, a plugin, the platform and the scene proxy.
struct Journal {
    // One list for all sources, so comparing it checks their relative order and also that no step
    // happened twice.
    std::vector<std::string> steps;
    std::vector<SceneProxyEvent> proxyEvents;
};

// Records its construction and the two calls that the start-up order depends on. It has no
// transport and no native handle, so no page is really loaded.
class JournalingWebView final : public WebView {
public:
    explicit JournalingWebView(Journal& journal) : journal_(journal) { journal_.steps.push_back("webView"); }
    std::shared_ptr<BridgeTransport> transport() override { return nullptr; }
    void attachBridge(std::weak_ptr<Bridge>) override { journal_.steps.push_back("attachBridge"); }
    void loadApplication() override { journal_.steps.push_back("loadApplication"); }
    void* nativeHandle() const override { return nullptr; }

private:
    Journal& journal_;
};

class LoadingPlugin final : public Plugin {
public:
    explicit LoadingPlugin(Journal& journal) : Plugin(PluginIdentity{"LoadingPlugin", "Loading", {}}), journal_(journal)
    {
    }
    void load() override { journal_.steps.push_back("plugin.load"); }

private:
    Journal& journal_;
};

// Does no drawing: run returns at once, and presenting and dismissing do nothing. Only making a
// window visible is recorded.
class RecordingPlatform final : public UIPlatform {
public:
    explicit RecordingPlatform(Journal& journal) : journal_(journal) {}
    int run(UIApplication&) override { return 0; }
    UIUserInterfaceIdiom idiom() const override { return UIUserInterfaceIdiom::phone; }
    void makeKeyAndVisible(UIWindow& window) override
    {
        // Looks at the root at the moment of the call: "bridge-root" needs a BridgeViewController
        // whose bridge already exists, so showing the window too early would be recorded as
        // "other".
        auto root = std::dynamic_pointer_cast<BridgeViewController>(window.rootViewController());
        journal_.steps.push_back(std::string("keyAndVisible ") + (root && root->bridge() ? "bridge-root" : "other"));
    }
    void present(UIViewController&, const std::shared_ptr<UIViewController>&, bool) override {}
    void dismiss(const std::shared_ptr<UIViewController>&, bool) override {}

private:
    Journal& journal_;
};

class AppHostTest : public ::testing::Test {
protected:
    // The environment has to be installed before a test connects a scene, since the web view,
    // plugin and proxy of that scene are the ones made or held here.
    void SetUp() override
    {
        auto environment = std::make_shared<RuntimeEnvironment>();
        // The lambdas capture the fixture and write to its journal, so they must not be called
        // once the fixture is gone.
        environment->webViewFactory = [this](const InstanceConfiguration&) {
            return std::make_unique<JournalingWebView>(journal);
        };
        environment->pluginFactories = {[this](std::weak_ptr<BridgeProtocol>) -> PluginPtr {
            return std::make_shared<LoadingPlugin>(journal);
        }};
        environment->sceneProxy = std::make_shared<SceneProxy>(std::vector<SceneProxy::Observer>{
            [this](const SceneProxyEvent& event) {
                journal.steps.push_back("sceneProxy");
                journal.proxyEvents.push_back(event);
            }});
        RuntimeEnvironment::install(environment);
        application.setDelegate(std::make_shared<AppDelegate>());
    }
    // Runs before the fixture's members are destroyed, so the installed environment, with its
    // lambdas pointing at this fixture, is not left in place for the next test.
    void TearDown() override { RuntimeEnvironment::install(nullptr); }

    // Declaration order matters: the platform refers to the journal, the application to the
    // platform and the scope to the application. Members are destroyed in reverse, so each goes
    // before what it refers to.
    Journal journal;
    RecordingPlatform platform{journal};
    UIApplication application{platform, appHostClasses()};
    UIApplication::SharedScope scope{application};
};

TEST_F(AppHostTest, WindowSceneShowsTheBridgeViewControllerBeforeTheSceneProxyHearsOfIt)
{
    UISceneConnectionOptions options;
    auto context = std::make_shared<UIOpenURLContext>(*URL::fromString("vekshell://launch"));
    options.urlContexts.insert(context);
    auto scene = application.connectSceneSession("window", UISceneKind::window, options);

    // The whole list is compared, so an extra or repeated step fails too. The plugin is loaded
    // before the bridge is attached and the application loaded, and the proxy hears of the scene
    // only once the window is visible.
    EXPECT_EQ(journal.steps, (std::vector<std::string>{"webView", "plugin.load", "attachBridge", "loadApplication",
                                                       "keyAndVisible bridge-root", "sceneProxy"}));
    ASSERT_EQ(journal.proxyEvents.size(), 1U);
    const auto& event = journal.proxyEvents[0];
    EXPECT_EQ(event.kind, SceneProxyEvent::Kind::connect);
    EXPECT_EQ(event.scene, scene);
    EXPECT_EQ(event.session, scene->session());
    // The sets hold shared pointers, so equality means the very same context objects arrived, not
    // equal copies.
    EXPECT_EQ(event.options.urlContexts, options.urlContexts);

    auto delegate = std::dynamic_pointer_cast<SceneDelegate>(scene->delegate());
    ASSERT_NE(delegate, nullptr);
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_EQ(delegate->window()->windowScene(), scene);
    auto root = std::dynamic_pointer_cast<BridgeViewController>(delegate->window()->rootViewController());
    ASSERT_NE(root, nullptr);
    // The bridge hands plugins the view controller to present from.
    EXPECT_EQ(root->bridge()->viewController(), root);
    // The test and its platform set no size, so the expected one comes from the code under test.
    EXPECT_EQ(root->view()->bounds().size, (CGSize{1024, 768}));
}

// The role is "window" as in the test before; only the kind differs, which shows that the kind
// decides. The scene still gets its delegate, but no window, web view or proxy event.
TEST_F(AppHostTest, SceneThatIsNoWindowSceneGetsNothing)
{
    auto scene = application.connectSceneSession("window", UISceneKind::other);
    auto delegate = std::dynamic_pointer_cast<SceneDelegate>(scene->delegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->window(), nullptr);
    EXPECT_TRUE(journal.steps.empty());
}

TEST_F(AppHostTest, EveryRoleGetsDefaultConfigurationWithItsOwnRoleAndSceneDelegate)
{
    AppDelegate delegate;
    // Includes an empty role and one that merely begins with "window": the name and delegate class
    // stay the same for each, and the role is passed through as given.
    for (const char* role : {"window", "dev.vekshell.external", "", "window.secondary"}) {
        auto session = std::make_shared<UISceneSession>("s", role);
        auto configuration = delegate.configurationForConnecting(application, session, {});
        EXPECT_EQ(configuration->name(), std::optional<std::string>("Default Configuration"));
        EXPECT_EQ(configuration->role(), role);
        EXPECT_EQ(configuration->delegateClass(), std::optional<std::string>("SceneDelegate"));
    }
    EXPECT_TRUE(delegate.didFinishLaunching(application, {{"key", "value"}}));
    EXPECT_EQ(delegate.window(), nullptr);
}

TEST_F(AppHostTest, UrlOpeningsAndUserActivitiesReachTheProxyUnchangedOncePerCallback)
{
    auto scene = application.connectSceneSession("window", UISceneKind::window);
    // Drops the connect event, so the indexes below count only the three callbacks made by this
    // test.
    journal.proxyEvents.clear();
    std::set<std::shared_ptr<UIOpenURLContext>> contexts{
        std::make_shared<UIOpenURLContext>(*URL::fromString("vekshell://a"), "dev.other.app"),
        std::make_shared<UIOpenURLContext>(*URL::fromString("https://example.test/b")),
    };
    auto activity = std::make_shared<NSUserActivity>("dev.vekshell.view");
    application.openURLContexts(scene, contexts);
    application.continueUserActivity(scene, activity);
    // Repeats the first call with the same set to show that nothing is merged or filtered: three
    // callbacks give three events, even though each opening carries two contexts.
    application.openURLContexts(scene, contexts);

    ASSERT_EQ(journal.proxyEvents.size(), 3U);
    EXPECT_EQ(journal.proxyEvents[0].kind, SceneProxyEvent::Kind::openURLContexts);
    EXPECT_EQ(journal.proxyEvents[0].scene, scene);
    EXPECT_EQ(journal.proxyEvents[0].urlContexts, contexts);
    EXPECT_EQ(journal.proxyEvents[1].kind, SceneProxyEvent::Kind::continueUserActivity);
    EXPECT_EQ(journal.proxyEvents[1].userActivity, activity);
    EXPECT_EQ(journal.proxyEvents[2].urlContexts, contexts);
}

TEST_F(AppHostTest, ASecondConnectionReplacesAndReleasesTheEarlierWindow)
{
    auto scene = std::dynamic_pointer_cast<UIWindowScene>(application.connectSceneSession("window", UISceneKind::window));
    auto delegate = std::dynamic_pointer_cast<SceneDelegate>(scene->delegate());
    // Held weakly so that the test does not keep the window alive; it expires only when every
    // other owner has let go.
    std::weak_ptr<UIWindow> first = delegate->window();
    // Called directly on a scene that is already connected, so the delegate has an earlier window
    // to replace.
    delegate->sceneWillConnect(scene, scene->session(), {});
    EXPECT_TRUE(first.expired());
    // The scene lists exactly the new window, so the old one was removed from it as well as
    // released by the delegate.
    EXPECT_EQ(scene->windows(), std::vector<std::shared_ptr<UIWindow>>{delegate->window()});
}

}  // namespace
}  // namespace vek
