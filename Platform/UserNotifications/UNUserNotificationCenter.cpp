/*
 * Stands between the application and the system: requests pass straight to the backend, while
 * arrivals and responses go to the application's delegate. The shared centre is created on the
 * first call to current(), and its backend is settled by then, so configure() has to come earlier.
 * The centre's own mutex guards only the delegate pointer and is not held while the delegate or
 * backend runs.
 */
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

namespace vek {
namespace {

// Where no system is attached (unit tests of other modules, tools): nothing
// is allowed, nothing is shown, and every completion runs at once.
class DetachedBackend final : public UNNotificationBackend {
public:
    void requestAuthorization(UNAuthorizationOptions, AuthorizationCompletion completion) override
    {
        completion(false, std::nullopt);
    }
    void getNotificationSettings(SettingsCompletion completion) override { completion(UNNotificationSettings{}); }
    void getDeliveredNotifications(DeliveredCompletion completion) override { completion({}); }
    void removeDeliveredNotifications(std::vector<std::string>) override {}
    void removeAllDeliveredNotifications() override {}
    // Being in front makes notificationArrived ask the delegate, so its choice is still returned
    // although nothing is shown.
    [[nodiscard]] bool applicationIsInFront() const override { return true; }
    void present(const UNNotification&, UNNotificationPresentationOptions) override {}
};

// Holds the chosen backend until the centre exists. Once fixed is set, by configure() or
// current(), the choice can no longer change.
struct CurrentCenter {
    std::mutex mutex;
    std::shared_ptr<UNNotificationBackend> configured;
    bool fixed = false;
};

CurrentCenter& currentCenterState()
{
    // Never destroyed: plugin queues may still ask for it while the process exits.
    static auto* state = new CurrentCenter;
    return *state;
}

}  // namespace

// A null backend is replaced by the detached one, so the methods below can use backend_ without a
// check.
UNUserNotificationCenter::UNUserNotificationCenter(std::shared_ptr<UNNotificationBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<DetachedBackend>())
{
}

// The first call wins and later ones return false. A null backend also uses up the choice and
// leaves the centre detached.
bool UNUserNotificationCenter::configure(std::shared_ptr<UNNotificationBackend> backend)
{
    auto& state = currentCenterState();
    std::lock_guard lock(state.mutex);
    if (state.fixed) {
        return false;
    }
    state.configured = std::move(backend);
    state.fixed = true;
    return true;
}

UNUserNotificationCenter& UNUserNotificationCenter::current()
{
    // The language runs this initializer once even when threads race. Setting fixed under the lock
    // means a concurrent configure() is either seen here or refused.
    static UNUserNotificationCenter center([] {
        auto& state = currentCenterState();
        std::lock_guard lock(state.mutex);
        state.fixed = true;
        return state.configured;
    }());
    return center;
}

void UNUserNotificationCenter::setDelegate(std::shared_ptr<UNUserNotificationCenterDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Returns an owning copy, so the delegate stays alive during a call even if another thread
// replaces it meanwhile.
std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void UNUserNotificationCenter::requestAuthorization(UNAuthorizationOptions options,
                                                    UNNotificationBackend::AuthorizationCompletion completion)
{
    backend_->requestAuthorization(options, std::move(completion));
}

void UNUserNotificationCenter::getNotificationSettings(UNNotificationBackend::SettingsCompletion completion)
{
    backend_->getNotificationSettings(std::move(completion));
}

void UNUserNotificationCenter::getDeliveredNotifications(UNNotificationBackend::DeliveredCompletion completion)
{
    backend_->getDeliveredNotifications(std::move(completion));
}

void UNUserNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers)
{
    backend_->removeDeliveredNotifications(std::move(identifiers));
}

void UNUserNotificationCenter::removeAllDeliveredNotifications()
{
    backend_->removeAllDeliveredNotifications();
}

// In front, the delegate chooses, and without one nothing is shown; otherwise the background
// options apply and the delegate is not asked. If it returns banner and sound, 16 + 2 = 18 goes to
// the backend and back to the caller.
UNNotificationPresentationOptions UNUserNotificationCenter::notificationArrived(const UNNotification& notification)
{
    UNNotificationPresentationOptions options = backgroundPresentation;
    if (backend_->applicationIsInFront()) {
        auto current = delegate();
        options = current ? current->willPresent(notification) : UNNotificationPresentationOption::none;
    }
    backend_->present(notification, options);
    return options;
}

void UNUserNotificationCenter::responseReceived(const UNNotificationResponse& response)
{
    // Without a delegate the response is dropped, not kept for one set later.
    if (auto current = delegate()) {
        current->didReceive(response);
    }
}

}  // namespace vek
