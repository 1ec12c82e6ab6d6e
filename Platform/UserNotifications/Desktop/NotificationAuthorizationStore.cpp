#include "Platform/UserNotifications/Desktop/NotificationAuthorizationStore.h"

#include "Platform/Foundation/WriteFileAtomically.h"

#include <fcntl.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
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
    // Several instances of the application may answer at once: each writes a file of
    // its own and renames it into place, so the file holds one whole answer.
    const std::string_view line = status == UNAuthorizationStatus::authorized ? "authorized\n" : "denied\n";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    return writeFileAtomically(AT_FDCWD, file_.string(), bytes).has_value();
}

}  // namespace vek
