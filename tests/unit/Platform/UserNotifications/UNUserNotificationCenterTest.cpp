/*
 * Checks how the notification center settles what an arriving notification may show. In front, it
 * asks the delegate, here a forwarding one that passes calls on to a Router; otherwise it uses a
 * fixed full set. The decision goes both to the caller and to the backend's present(), so the
 * tests compare the two. The last test covers the process-wide instance.
 */
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// Keeps what present() is given. The asynchronous requests drop their completions, so a test that
// waited for one of them through this backend would wait forever.
class RecordingBackend final : public UNNotificationBackend {
public:
    void requestAuthorization(UNAuthorizationOptions, AuthorizationCompletion) override {}
    void getNotificationSettings(SettingsCompletion) override {}
    void getDeliveredNotifications(DeliveredCompletion) override {}
    void removeDeliveredNotifications(std::vector<std::string>) override {}
    void removeAllDeliveredNotifications() override {}
    [[nodiscard]] bool applicationIsInFront() const override { return inFront; }
    void present(const UNNotification& n, UNNotificationPresentationOptions options) override
    {
        presented.emplace_back(n.request().identifier(), options);
    }
    bool inFront = true;
    std::vector<std::pair<std::string, UNNotificationPresentationOptions>> presented;
};

// Needs no base class: UNForwardingDelegate is a template over it and calls these two methods.
// asked counts presentation questions only, not responses.
struct Router {
    UNNotificationPresentationOptions answer = 0;
    int asked = 0;
    std::vector<std::string> responses;
    UNNotificationPresentationOptions willPresent(const UNNotification&)
    {
        ++asked;
        return answer;
    }
    void didReceive(const UNNotificationResponse& r) { responses.push_back(r.actionIdentifier()); }
};

UNNotification arrival(const char* id)
{
    return UNNotification(UNNotificationRequest(id, {}));
}

// Banner 16, list 8, sound 2 and badge 1: shown in full while the application is not in front.
constexpr UNNotificationPresentationOptions shownInBackground = 16 | 8 | 2 | 1;

TEST(UNUserNotificationCenterTest, InFrontTheDelegateDecidesElseTheNotificationIsShown)
{
    // Shared with the center, so the test can switch inFront between arrivals and read the record
    // afterwards.
    auto backend = std::make_shared<RecordingBackend>();
    UNUserNotificationCenter center(backend);
    auto router = std::make_shared<Router>();
    router->answer = UNNotificationPresentationOption::sound;
    center.setDelegate(std::make_shared<UNForwardingDelegate<Router>>(router));

    EXPECT_EQ(center.notificationArrived(arrival("front")), UNNotificationPresentationOption::sound);
    backend->inFront = false;
    EXPECT_EQ(center.notificationArrived(arrival("back")), shownInBackground);
    // Still one after two arrivals: in the background the delegate is not asked, and its answer of
    // sound alone does not narrow the full set of 16 + 8 + 2 + 1 = 27.
    EXPECT_EQ(router->asked, 1);

    // The delegate holds the router weakly: once it is gone nothing is shown in front.
    backend->inFront = true;
    center.responseReceived(UNNotificationResponse(arrival("r"), "act"));
    EXPECT_EQ(router->responses, std::vector<std::string>{"act"});
    // Drops the last strong reference. The delegate object itself is still set, so the next two
    // calls go through it and find no router.
    router.reset();
    EXPECT_EQ(center.notificationArrived(arrival("orphan")), UNNotificationPresentationOption::none);
    center.responseReceived(UNNotificationResponse(arrival("r"), "dropped"));
    center.setDelegate(nullptr);
    EXPECT_EQ(center.notificationArrived(arrival("none")), UNNotificationPresentationOption::none);

    using Row = std::pair<std::string, UNNotificationPresentationOptions>;
    // One row for each arrival, in order. Those with options 0 are there too: the backend is told
    // even when nothing is to be shown.
    EXPECT_EQ(backend->presented, (std::vector<Row>{{"front", UNNotificationPresentationOption::sound},
                                                    {"back", shownInBackground},
                                                    {"orphan", 0},
                                                    {"none", 0}}));
}

// The first call of current() settles the instance, so configure() has to come before it to have
// an effect; afterwards it answers false and changes nothing. The test relies on no backend having
// been configured earlier in the same process.
TEST(UNUserNotificationCenterTest, CurrentIsFixedOnceUsed)
{
    auto& current = UNUserNotificationCenter::current();
    EXPECT_FALSE(UNUserNotificationCenter::configure(std::make_shared<RecordingBackend>()));
    EXPECT_EQ(&UNUserNotificationCenter::current(), &current);
    // Unconfigured: nothing allowed, nothing delivered, answered at once.
    std::optional<bool> granted;
    current.requestAuthorization(7, [&](bool g, std::optional<Error>) { granted = g; });
    // Compared without running any queue, so the completion must have run inside the call. Had it
    // not, granted would be empty, which does not equal false.
    EXPECT_EQ(granted, false);
}

}  // namespace
}  // namespace vek
