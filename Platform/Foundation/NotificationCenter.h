#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// One posted notification: its name and the object posted with it, which may
// be of any kind (bytes as vek::Data, a std::string, a vek::Error, a JSValue,
// ...) or empty.
struct Notification {
    std::string name;
    std::any object;
};

// Names of the notifications the shell posts on the default centre.
namespace NotificationName {
// Remote-notification registration succeeded; the object is the device token,
// as vek::Data (bytes) or as a std::string (a provider's endpoint).
inline constexpr std::string_view didRegisterForRemoteNotifications = "VEKDidRegisterForRemoteNotifications";
// Registration failed; the object is a vek::Error.
inline constexpr std::string_view didFailToRegisterForRemoteNotifications =
    "VEKDidFailToRegisterForRemoteNotifications";
}  // namespace NotificationName

// Delivers posted notifications to the observers of their name. Observers are
// keyed by an opaque observer pointer so that one call removes all of an
// observer's observations. A post runs the observers of its name on the
// posting thread, in the order they were added, outside the centre's lock: an
// observer may post, add or remove observers. An observer removed while a post
// on another thread is already running may still be called by that post, so a
// block should not capture anything that dies with the observer unguarded.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification& notification)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre; lives for the whole process.
    [[nodiscard]] static NotificationCenter& defaultCenter();

    // Observes every notification named `name`, from any sender.
    void addObserver(const void* observer, std::string name, Block block);
    // Removes every observation `observer` made.
    void removeObserver(const void* observer);

    void post(Notification notification) const;
    void post(std::string name, std::any object = {}) const;

    [[nodiscard]] std::size_t observationCount() const;

private:
    struct Observation {
        const void* observer;
        std::string name;
        Block block;
    };

    mutable std::mutex mutex_;
    std::vector<Observation> observations_;
};

}  // namespace vek
