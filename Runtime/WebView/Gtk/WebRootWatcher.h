#pragma once

#include "Platform/GLib/GObjectHolderForward.h"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vek {

// Watches every folder below a web root with file monitors (inotify, no
// polling) and calls `changed` once for each burst of changes: the first
// change starts a short quiet period, and changes within it join the same
// call. Folders created later are watched too. Main queue only.
class WebRootWatcher {
public:
    static constexpr unsigned quietMilliseconds = 150;

    WebRootWatcher(const std::filesystem::path& root, std::function<void()> changed);
    ~WebRootWatcher();

    WebRootWatcher(const WebRootWatcher&) = delete;
    WebRootWatcher& operator=(const WebRootWatcher&) = delete;

    // The folders watched now.
    [[nodiscard]] std::size_t folderCount() const noexcept { return monitors_.size(); }

private:
    void watchTree(const std::filesystem::path& folder);
    void watchFolder(const std::filesystem::path& folder);
    void fileChanged(GFile* file, GFileMonitorEvent event);
    static void onChange(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);

    std::function<void()> changed_;
    std::map<std::string, GObjectHolder<GFileMonitor>> monitors_;
    SourceId pending_;
};

}  // namespace vek
