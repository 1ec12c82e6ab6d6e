/*
 * Tests how an application connects scenes to delegates, passes notification calls on and is
 * started and ended by UIApplicationMain. Delegates are made from class names looked up in a
 * registry, so the tests cannot hand them a log; they write to the global `journal` instead, which
 * the fixture points at its own vector. What the platform and the registrar are asked is recorded
 * separately, in their own `calls`. The tests of UIApplicationMain replace the platform's loop
 * with a callback and look at the application from inside it.
 */
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIApplicationMain.h"
#include "Platform/UI/UISceneDelegate.h"
#include "Platform/UI/UIWindowScene.h"
#include "tests/unit/Support/RecordingUIPlatform.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// What the delegates saw, in order.
std::vector<std::string>* journal = nullptr;

// Writes one journal line per connection with the kind of scene and the session's role. It needs
// `journal` to be set, so it can be used only while the fixture is set up.
class JournalingSceneDelegate final : public UIResponder, public UISceneDelegate {
public:
    static constexpr const char* className = "JournalingSceneDelegate";
    void sceneWillConnect(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
                          const UISceneConnectionOptions&) override
    {
        // The kind is taken from the scene's dynamic type, not from the role, so the line shows
        // which class of scene was really created.
        journal->push_back(std::string("willConnect ") + (std::dynamic_pointer_cast<UIWindowScene>(scene) ? "window"
                                                                                                          : "other") +
                           " " + session->role());
    }
};

class NamingAppDelegate final : public UIResponder, public UIApplicationDelegate {
public:
    static constexpr const char* className = "NamingAppDelegate";
    bool didFinishLaunching(UIApplication&, const UIApplicationLaunchOptions&) override
    {
        journal->push_back("didFinishLaunching");
        return true;
    }
    // Runs for each connecting session and reads delegateClass at that moment, so a test can
    // change the name between two connections and keep the same delegate.
    std::shared_ptr<UISceneConfiguration> configurationForConnecting(UIApplication&,
                                                                     const std::shared_ptr<UISceneSession>& session,
                                                                     const UISceneConnectionOptions&) override
    {
        auto configuration = std::make_shared<UISceneConfiguration>("Test", session->role());
        configuration->setDelegateClass(delegateClass);
        return configuration;
    }
    std::string delegateClass = JournalingSceneDelegate::className;
};

class RecordingRegistrar final : public RemoteNotificationRegistrar {
public:
    std::vector<std::string> calls;
    void registerForRemoteNotifications() override { calls.push_back("register"); }
    void unregisterForRemoteNotifications() override { calls.push_back("unregister"); }
    void setApplicationIconBadgeNumber(long number) override { calls.push_back("badge " + std::to_string(number)); }
};

// Only these two classes can be made by name. One is an application delegate and the other a scene
// delegate, so each also serves as a registered class of the wrong kind.
UIClassRegistry testClasses()
{
    UIClassRegistry classes;
    classes.registerClass<NamingAppDelegate>();
    classes.registerClass<JournalingSceneDelegate>();
    return classes;
}

// The journal points into this object, so TearDown clears it before `entries` is destroyed. The
// platform is a member as well and therefore outlives the applications that the tests create as
// locals on top of it.
class UIApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { journal = &entries; }
    void TearDown() override { journal = nullptr; }

    std::vector<std::string> entries;
    test::RecordingUIPlatform platform;
};

TEST_F(UIApplicationTest, SceneGetsANewDelegateOfTheConfiguredClassAfterThePlatformHearsOfTheConfiguration)
{
    UIApplication application(platform, testClasses());
    auto delegate = std::make_shared<NamingAppDelegate>();
    application.setDelegate(delegate);
    // The first argument becomes the session's role. The kind alone decides whether the scene is a
    // UIWindowScene.
    auto first = application.connectSceneSession("window", UISceneKind::window);
    auto second = application.connectSceneSession("widget", UISceneKind::other);

    EXPECT_EQ(platform.calls, (std::vector<std::string>{"configured window", "configured widget"}));
    EXPECT_EQ(entries, (std::vector<std::string>{"willConnect window window", "willConnect other widget"}));
    ASSERT_TRUE(first->delegate() && second->delegate());
    // Both sessions name the same delegate class, yet each scene must have an instance of its own.
    EXPECT_NE(first->delegate(), second->delegate());
    EXPECT_EQ(first->session()->configuration()->name(), std::optional<std::string>("Test"));
    // Scene and session lead to each other: the session reached from the scene gives back that
    // same scene.
    EXPECT_EQ(second->session()->scene(), second);
    EXPECT_EQ(std::dynamic_pointer_cast<UIWindowScene>(second), nullptr);
    // Connected scenes are listed in the order in which they were connected.
    EXPECT_EQ(application.connectedScenes(), (std::vector<std::shared_ptr<UIScene>>{first, second}));
}

TEST_F(UIApplicationTest, UnknownDelegateClassOrNoAppDelegateLeavesTheSceneWithoutDelegate)
{
    UIApplication application(platform, testClasses());
    auto delegate = std::make_shared<NamingAppDelegate>();
    delegate->delegateClass = "NoSuchClass";
    application.setDelegate(delegate);
    // A name that the registry does not know still gives a connected scene, just one without a
    // delegate.
    EXPECT_EQ(application.connectSceneSession("window", UISceneKind::window)->delegate(), nullptr);
    delegate->delegateClass = NamingAppDelegate::className;  // registered, but no scene delegate
    EXPECT_EQ(application.connectSceneSession("window", UISceneKind::window)->delegate(), nullptr);

    // With no application delegate to ask, the scene still gets a configuration: it carries the
    // session's role and has no name.
    UIApplication bare(platform, {});
    auto scene = bare.connectSceneSession("r", UISceneKind::window);
    EXPECT_EQ(scene->session()->configuration()->role(), "r");
    EXPECT_EQ(scene->session()->configuration()->name(), std::nullopt);
    EXPECT_TRUE(entries.empty());
}

TEST_F(UIApplicationTest, RegistrationAndBadgeGoToTheRegistrarAndDoNothingWithoutOne)
{
    auto registrar = std::make_shared<RecordingRegistrar>();
    UIApplication application(platform, {}, registrar);
    application.registerForRemoteNotifications();
    application.setApplicationIconBadgeNumber(4);
    application.unregisterForRemoteNotifications();
    EXPECT_EQ(registrar->calls, (std::vector<std::string>{"register", "badge 4", "unregister"}));
    // The application keeps the number itself as well as passing it on, which is why the
    // application without a registrar below still reports 2.
    EXPECT_EQ(application.applicationIconBadgeNumber(), 4);

    UIApplication without(platform, {});
    without.registerForRemoteNotifications();
    without.setApplicationIconBadgeNumber(2);
    EXPECT_EQ(without.applicationIconBadgeNumber(), 2);
}

TEST_F(UIApplicationTest, MainRunsTheLoopWithTheNamedDelegateAsTheSharedApplication)
{
    // UIApplicationMain takes ownership of its platform, so this test makes one on the heap and
    // leaves the fixture's own unused. The callback has to be set before the pointer is moved
    // away.
    auto recording = std::make_unique<test::RecordingUIPlatform>();
    UIApplication* sharedDuringRun = nullptr;
    // Stands in for the main loop, and the value it returns becomes the exit status. The shared
    // application is read here because it is set only during the run and is null again afterwards.
    // The delegate already exists at this point, made from the class name passed to
    // UIApplicationMain, and finishLaunching is what makes it write its journal line.
    recording->onRun = [&](UIApplication& application) {
        sharedDuringRun = UIApplication::shared();
        EXPECT_NE(std::dynamic_pointer_cast<NamingAppDelegate>(application.delegate()), nullptr);
        application.finishLaunching();
        return 0;
    };
    int status = UIApplicationMain(0, nullptr, std::nullopt, std::string(NamingAppDelegate::className),
                                   UIApplicationEnvironment{std::move(recording), testClasses(), nullptr});
    EXPECT_EQ(status, 0);
    EXPECT_NE(sharedDuringRun, nullptr);
    EXPECT_EQ(UIApplication::shared(), nullptr);
    EXPECT_EQ(entries, (std::vector<std::string>{"didFinishLaunching"}));
}

TEST_F(UIApplicationTest, MainRefusesClassNamesItCannotMake)
{
    struct Case {
        std::optional<std::string> principal;
        std::optional<std::string> delegate;
    };
    // The three cases fail for different reasons: a delegate name that is not registered, a
    // registered class that is not an application delegate, and a principal class that is not
    // registered although its delegate is fine.
    const Case cases[] = {
        {std::nullopt, "NoSuchDelegate"},
        {std::nullopt, JournalingSceneDelegate::className},  // no application delegate
        {"MyApplication", NamingAppDelegate::className},
    };
    for (const auto& c : cases) {
        // Each case needs a new platform, since the call below takes the old one over.
        auto recording = std::make_unique<test::RecordingUIPlatform>();
        bool ran = false;
        recording->onRun = [&](UIApplication&) {
            ran = true;
            return 0;
        };
        EXPECT_EQ(UIApplicationMain(0, nullptr, c.principal, c.delegate,
                                    UIApplicationEnvironment{std::move(recording), testClasses(), nullptr}),
                  70);
        // The refusal has to come before the loop starts, so the status alone is not enough to
        // check.
        EXPECT_FALSE(ran);
    }
}

}  // namespace
}  // namespace vek
