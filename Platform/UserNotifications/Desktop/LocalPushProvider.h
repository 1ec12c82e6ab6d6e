#pragma once

#include "Platform/UserNotifications/Desktop/PushSocket.h"
#include "Platform/UserNotifications/PushProvider.h"

#include <filesystem>
#include <memory>

namespace vek {

// The device token of this installation: 32 random bytes kept in `file`
// (0600, its folder 0700). Made on first use; a file that is not a regular
// file of this user holding exactly 32 bytes is replaced by a fresh token.
[[nodiscard]] std::expected<Data, Error> loadOrCreateDeviceToken(const std::filesystem::path& file);

// Pushes without a network: the device token is stable per installation, and
// pushes are sent to a per-user socket (`vekshell push <app-id> payload.json`).
// Registering starts listening on the socket; unregistering stops it.
class LocalPushProvider final : public PushProvider {
public:
    LocalPushProvider(std::filesystem::path tokenFile, std::filesystem::path socketPath);
    ~LocalPushProvider() override;

    void registerDevice(RegistrationHandler handler) override;
    void unregisterDevice() override;
    void setPushHandler(PushHandler handler) override { pushHandler_ = std::move(handler); }

    // The file of the device token, below an application's library folder.
    [[nodiscard]] static std::filesystem::path tokenFileIn(const std::filesystem::path& libraryDirectory);

private:
    std::filesystem::path tokenFile_;
    std::filesystem::path socketPath_;
    PushHandler pushHandler_;
    std::unique_ptr<PushSocketServer> server_;  // main queue only
};

}  // namespace vek
