#pragma once

#include "Platform/GLib/GObjectHolderForward.h"

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace vek {

// The application's badge as docks and panels show it: the count of the
// launcher entry (com.canonical.Unity.LauncherEntry, signal Update) of the
// application's desktop entry. Main queue.
class LauncherEntryBadge {
public:
    // `connection` may be null (no session bus): the count is then kept only.
    LauncherEntryBadge(GDBusConnection* connection, std::string applicationId);
    ~LauncherEntryBadge();
    LauncherEntryBadge(const LauncherEntryBadge&) = delete;
    LauncherEntryBadge& operator=(const LauncherEntryBadge&) = delete;

    // 0 hides the count.
    void setCount(long count);
    [[nodiscard]] long count() const noexcept { return count_; }
    [[nodiscard]] std::string applicationURI() const { return "application://" + applicationId_ + ".desktop"; }

private:
    GObjectHolder<GDBusConnection> connection_;
    std::string applicationId_;
    long count_ = 0;
};

}  // namespace vek
