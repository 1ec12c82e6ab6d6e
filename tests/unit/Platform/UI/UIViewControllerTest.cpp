/*
 * Stacks view controllers on one another and takes them down again, checking both the links
 * between them and what the platform was told. The fixture runs an application on a recording
 * platform with three named controllers. Each test drives present, dismiss or a share sheet's
 * finish, then compares the links with the platform's records. A refused call must leave no trace
 * in either.
 */
#include "Platform/UI/UIActivityViewController.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIViewController.h"
#include "tests/unit/Support/RecordingUIPlatform.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// The name given here is what the recorded calls spell out, as in "present A over Root", so tests
// can compare them as plain strings.
class Named final : public UIViewController {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    [[nodiscard]] std::string className() const override { return name_; }

private:
    std::string name_;
};

class PresentationTest : public ::testing::Test {
protected:
    // The order matters: the application is built on the platform and the scope on the
    // application, so each is destroyed before what it refers to.
    test::RecordingUIPlatform platform;
    UIApplication application{platform, {}};
    UIApplication::SharedScope scope{application};
    std::shared_ptr<UIViewController> root = std::make_shared<Named>("Root");
    std::shared_ptr<UIViewController> a = std::make_shared<Named>("A");
    std::shared_ptr<UIViewController> b = std::make_shared<Named>("B");
};

TEST_F(PresentationTest, PresentedChainLinksBothWays)
{
    root->present(a, true);
    a->present(b, false);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(a->presentingViewController(), root);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"present A over Root", "present B over A"}));
}

TEST_F(PresentationTest, RefusesASecondControllerOnOnePresenterAndAControllerPresentedTwice)
{
    root->present(a, true);
    root->present(b, true);  // root already presents a
    auto other = std::make_shared<Named>("Other");
    other->present(a, true);  // a is already on screen
    root->present(root, true);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(other->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentingViewController(), root);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"present A over Root"}));
}

TEST_F(PresentationTest, DismissTakesTheWholeStackDownTopmostFirst)
{
    root->present(a, true);
    a->present(b, true);
    bool completed = false;
    // The flag is checked right after the call, so the completion has to run before dismiss
    // returns here.
    root->dismiss(true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentingViewController(), nullptr);
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"present A over Root", "present B over A", "dismiss B", "dismiss A"}));
}

TEST_F(PresentationTest, APresentedControllerDismissingItselfLeavesItsPresenterUp)
{
    root->present(a, true);
    a->present(b, true);
    // b presents nothing, so dismiss takes b itself down; root in the test above has a stack over
    // it and loses that instead.
    b->dismiss(true);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), a);
    // After leaving, a controller can be presented again.
    a->present(b, true);
    EXPECT_EQ(a->presentedViewController(), b);
}

TEST_F(PresentationTest, ShareSheetFinishesOnceAfterLeavingTheScreen)
{
    auto sheet = std::make_shared<UIActivityViewController>(
        std::vector<ActivityItem>{ActivityItemText{"t"}, ActivityItemURL{"https://x.test/"}}, false);
    int runs = 0;
    // Starts as true so that a handler which never runs fails the check below as well.
    bool onScreenWhenHandled = true;
    sheet->setCompletionWithItemsHandler(
        [&](UIActivityViewController::ActivityType type, bool completed, std::vector<ActivityItem> items,
            std::optional<Error> error) {
            ++runs;
            onScreenWhenHandled = root->presentedViewController() != nullptr;
            EXPECT_EQ(type, std::optional<std::string>("copy"));
            EXPECT_TRUE(completed);
            EXPECT_TRUE(items.empty());
            EXPECT_FALSE(error.has_value());
        });
    root->present(sheet, true);
    sheet->finish("copy", true, std::nullopt);
    // Had this second finish reached the handler, runs would be 2 and the checks on type,
    // completed and error would fail too.
    sheet->finish(std::nullopt, false, Error("d", 1, "late"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onScreenWhenHandled);
    EXPECT_TRUE(platform.presented.empty());
    EXPECT_EQ(sheet->popoverPresentationController(), nullptr);
}

}  // namespace
}  // namespace vek
