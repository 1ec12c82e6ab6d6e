#pragma once

#include "Platform/GLib/GObjectHolderForward.h"
#include "Platform/UserNotifications/PushProvider.h"

#include <filesystem>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace vek {

// Pushes through a UnifiedPush distributor on the session bus. The
// application offers the connector interface (org.unifiedpush.Connector1 at
// /org/unifiedpush/Connector) under its application id, registers with the
// distributor (org.unifiedpush.Distributor1) and reports the endpoint the
// distributor hands back as its token, a string. Only the distributor it
// registered with may call the connector. Main queue only.
class UnifiedPushProvider final : public PushProvider {
public:
    struct Options {
        std::string applicationId;  // the bus name the connector is offered under
        std::string description;  // shown by the distributor
        // The distributor's bus name; else the first "org.unifiedpush.Distributor.*" on the bus.
        std::optional<std::string> distributor;
        // Where the connection token is kept between runs; none keeps it for this run only.
        std::optional<std::filesystem::path> stateDirectory;
        // A bus address (tests); none for the session bus.
        std::optional<std::string> busAddress;
    };

    explicit UnifiedPushProvider(Options options);
    ~UnifiedPushProvider() override;

    void registerDevice(RegistrationHandler handler) override;
    void unregisterDevice() override;
    void setPushHandler(PushHandler handler) override { pushHandler_ = std::move(handler); }

    // The connection token registered with the distributor.
    [[nodiscard]] const std::string& connectionToken() const noexcept { return token_; }

    // Connector methods (called through the bus; public for the C callbacks).
    void handleConnectorCall(const char* sender, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation);
    void registrationAnswered(GVariant* reply, std::optional<Error> error);

private:
    [[nodiscard]] std::expected<void, Error> connect();
    [[nodiscard]] std::optional<std::string> findDistributor();
    void answer(std::expected<Token, Error> outcome);

    Options options_;
    std::string token_;
    GObjectHolder<GDBusConnection> connection_;
    unsigned objectId_ = 0;
    unsigned nameId_ = 0;
    SourceId endpointTimeout_;
    // The unique name of the distributor registered with; only it is heard.
    std::string distributorOwner_;
    std::string distributorName_;
    RegistrationHandler handler_;
    bool waitingForEndpoint_ = false;
    PushHandler pushHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vek
