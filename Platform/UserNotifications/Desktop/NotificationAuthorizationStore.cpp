#include "Platform/UserNotifications/Desktop/NotificationAuthorizationStore.h"

#include <fstream>
#include <string>
#include <system_error>

namespace vek {

std::filesystem::path NotificationAuthorizationStore::fileIn(const std::filesystem::path& libraryDirectory)
{
    return libraryDirectory / "VekShell" / "NotificationAuthorization";
}

UNAuthorizationStatus NotificationAuthorizationStore::load() const
{
    std::ifstream in(file_);
    std::string word;
    if (!(in >> word)) {
        return UNAuthorizationStatus::notDetermined;
    }
    if (word == "authorized") {
        return UNAuthorizationStatus::authorized;
    }
    if (word == "denied") {
        return UNAuthorizationStatus::denied;
    }
    return UNAuthorizationStatus::notDetermined;
}

bool NotificationAuthorizationStore::save(UNAuthorizationStatus status) const
{
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    const auto temporary = file_.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << (status == UNAuthorizationStatus::authorized ? "authorized" : "denied") << '\n';
        if (!out.flush()) {
            return false;
        }
    }
    std::filesystem::rename(temporary, file_, error);
    return !error;
}

}  // namespace vek
