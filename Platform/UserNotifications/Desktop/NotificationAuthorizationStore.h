#pragma once

#include "Platform/UserNotifications/UNNotificationSettings.h"

#include <filesystem>

namespace vek {

// The user's answer to the permission question, kept in one small file of the
// application's library so that the question is asked once.
class NotificationAuthorizationStore {
public:
    explicit NotificationAuthorizationStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Not determined when nothing (or nothing readable) was stored.
    [[nodiscard]] UNAuthorizationStatus load() const;
    // False when the answer could not be written; it then holds for this run only.
    bool save(UNAuthorizationStatus status) const;

    // The file below an application's library folder.
    [[nodiscard]] static std::filesystem::path fileIn(const std::filesystem::path& libraryDirectory);

private:
    std::filesystem::path file_;
};

}  // namespace vek
