/*
 * Sends share calls to a SharePlugin and checks either the sheet that reaches the recording
 * platform or the result the call settles with. share() builds a PluginCall whose callback appends
 * to `results`. The plugin's outcome arrives through the main queue, so a test pumps that queue,
 * through sheetOnScreen() or runMainQueueUntil(), before it looks at `platform.presented` or
 * `results`. The callbacks hold a pointer to the fixture, which is why TearDown() drains the queue
 * while the members still exist.
 */
#include "Platform/UI/UIActivityViewController.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIPopoverPresentationController.h"
#include "Runtime/Bridge.h"
#include "SharePlugin/SharePlugin.h"
#include "tests/unit/Support/MainQueuePump.h"
#include "tests/unit/Support/RecordingUIPlatform.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// Drops everything: the tests read results from the callback of each PluginCall, not from the
// bridge's transport.
class NullTransport final : public BridgeTransport {
public:
    void sendResult(CallResult) override {}
    void sendEvent(PluginEvent) override {}
    void reportMalformedMessage(std::string) override {}
    void log(std::string_view) override {}
};

// The plugin on a bridge whose view controller is a plain one, over a recording platform.
class SharePluginTest : public ::testing::Test {
protected:
    // Declaration order matters: `application` is built from `platform` and `scope` from
    // `application`, and destruction runs the other way round.
    test::RecordingUIPlatform platform;
    UIApplication application{platform, {}};
    UIApplication::SharedScope scope{application};
    std::shared_ptr<Bridge> bridge = Bridge::create(InstanceConfiguration{}, std::make_shared<NullTransport>());
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<SharePlugin> plugin = std::make_shared<SharePlugin>();
    std::vector<CallResult> results;

    void SetUp() override
    {
        bridge->setViewController(root);
        bridge->registerPlugin(plugin);
    }

    PluginCallPtr share(JSObject options)
    {
        // The callback captures the fixture, so a call must not settle after the fixture is gone.
        auto call = std::make_shared<PluginCall>(JSValue(1), "Share", "share", std::move(options),
                                                 [this](CallResult result) { results.push_back(std::move(result)); });
        plugin->share(call);
        return call;
    }

    // The iteration does not block and returns false once nothing is ready, so this ends with the
    // work that is due now and does not wait for later timers.
    void TearDown() override
    {
        // Work still queued refers to this fixture: run it now.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // The share sheet the platform shows, once the main queue got to it; null when the call settled instead.
    std::shared_ptr<UIActivityViewController> sheetOnScreen()
    {
        // Looks at the newest controller only. One that is not a share sheet gives null, so the
        // wait below goes on when a test has presented another controller first.
        auto sheet = [&] {
            return platform.presented.empty()
                       ? nullptr
                       : std::dynamic_pointer_cast<UIActivityViewController>(platform.presented.back());
        };
        // A settled call also ends the wait, so a rejection shows up at once and not after the
        // five-second limit.
        test::runMainQueueUntil([&] { return sheet() != nullptr || !results.empty(); });
        return sheet();
    }
};

TEST_F(SharePluginTest, PlatformErrorRejectsWithTheErrorAttached)
{
    share(JSObject{{"text", "t"}});
    auto sheet = sheetOnScreen();
    ASSERT_NE(sheet, nullptr);
    // The call has to be rejected although the second argument is true: the error decides.
    sheet->finish("dev.vekshell.share.mail", true, Error("vek.Share", 5, "xdg-email exited with 1"));
    ASSERT_EQ(results.size(), 1U);
    ASSERT_TRUE(results[0].error);
    EXPECT_EQ(results[0].error->message, "Error sharing item");
    // The error's domain and its code 5 are not passed on; only its text is, as the cause.
    EXPECT_EQ(results[0].error->code, std::nullopt);
    EXPECT_EQ(results[0].error->data, std::nullopt);
    EXPECT_EQ(results[0].error->cause, std::optional<std::string>("xdg-email exited with 1"));
}

TEST_F(SharePluginTest, SheetGoesOverTheLastControllerOfThePresentedChain)
{
    // The chain is root, then middle, so the sheet must go over middle although the bridge only
    // knows root.
    auto middle = std::make_shared<UIViewController>();
    root->present(middle, false);
    share(JSObject{{"url", "https://example.test/"}});
    auto sheet = sheetOnScreen();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->presentingViewController(), middle);
    EXPECT_EQ(sheet->activityItems(), (std::vector<ActivityItem>{ActivityItemURL{"https://example.test/"}}));
}

TEST_F(SharePluginTest, PopoverIsAnchoredToThePresentersViewAtItsMidpoint)
{
    platform.deviceIdiom = UIUserInterfaceIdiom::pad;
    // The origin is not zero on purpose: the midpoint is 10 + 300/2 = 160 and 20 + 200/2 = 120,
    // where a midpoint that ignored the origin would be 150, 100.
    root->view()->setBounds(CGRect{{10, 20}, {300, 200}});
    share(JSObject{{"text", "t"}});
    auto sheet = sheetOnScreen();
    ASSERT_NE(sheet, nullptr);
    auto popover = sheet->popoverPresentationController();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->sourceView(), root->view());
    EXPECT_EQ(popover->sourceRect(), (CGRect{{160, 120}, {0, 0}}));
    EXPECT_EQ(popover->permittedArrowDirections(), UIPopoverArrowDirections::none);
}

TEST_F(SharePluginTest, WithoutAPresenterTheCallIsRejectedNotLeftPending)
{
    const std::string message = "Can't share: no view to present the share sheet from";
    // Both idioms must end in the same rejection, on the pad as well, where the sheet would need a
    // popover anchor.
    for (auto idiom : {UIUserInterfaceIdiom::phone, UIUserInterfaceIdiom::pad}) {
        platform.deviceIdiom = idiom;

        // The bridge has no view controller.
        results.clear();
        bridge->setViewController({});
        share(JSObject{{"text", "t"}});
        ASSERT_TRUE(test::runMainQueueUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].error->message, message);
        // Put back so that the last case has a controller to present from, and its rejection can
        // only come from the lost plugin.
        bridge->setViewController(root);

        // A plugin made plainly has no bridge.
        results.clear();
        auto call = std::make_shared<PluginCall>(JSValue(2), "Share", "share", JSObject{{"text", "t"}},
                                                 [this](CallResult result) { results.push_back(std::move(result)); });
        std::make_shared<SharePlugin>()->share(call);
        ASSERT_TRUE(test::runMainQueueUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].error->message, message);

        // The plugin is gone before the main queue runs: the pending work does not keep it.
        results.clear();
        // Not registered with the bridge, so `transient` is meant to be the only owner;
        // registerPlugin() takes a shared pointer and could keep it alive.
        auto transient = std::make_shared<SharePlugin>(bridge, "SharePlugin", "Share");
        std::weak_ptr<SharePlugin> weak = transient;
        auto gone = std::make_shared<PluginCall>(JSValue(3), "Share", "share", JSObject{{"text", "t"}},
                                                 [this](CallResult result) { results.push_back(std::move(result)); });
        transient->share(gone);
        transient.reset();
        // Checked before the queue is pumped: the work share() left behind must not own the
        // plugin, yet must still settle the call.
        EXPECT_TRUE(weak.expired());
        ASSERT_TRUE(test::runMainQueueUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].error->message, message);
    }
    // None of the six calls, three for each idiom, may have put anything on screen.
    EXPECT_TRUE(platform.presented.empty());
}

}  // namespace
}  // namespace vek
