/*
 * Keeps one GIO monitor for each watched folder and turns their signals into a delayed callback.
 * The constructor walks the tree, and a folder that appears later goes through the same walk from
 * fileChanged. The monitors and the timer hold a bare pointer to the watcher, so the destructor
 * has to detach both.
 */
#include "Runtime/WebView/Gtk/WebRootWatcher.h"

#include "Platform/GLib/GObjectHolder.h"

#include <system_error>

namespace vek {

WebRootWatcher::WebRootWatcher(const std::filesystem::path& root, std::function<void()> changed)
    : changed_(std::move(changed))
{
    watchTree(root);
}

WebRootWatcher::~WebRootWatcher()
{
    pending_.reset();
    for (auto& [path, monitor] : monitors_) {
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        g_file_monitor_cancel(monitor.get());
    }
}

void WebRootWatcher::watchTree(const std::filesystem::path& folder)
{
    // Watched before it is listed, so that a subfolder created during the walk is still reported;
    // watchFolder ignores a path it already has.
    watchFolder(folder);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // is_directory follows links, so the second test is what keeps linked folders out.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            watchFolder(it->path());
        }
    }
}

void WebRootWatcher::watchFolder(const std::filesystem::path& folder)
{
    if (monitors_.contains(folder.string())) {
        return;
    }
    GObjectHolder<GFile> file(g_file_new_for_path(folder.c_str()));
    GObjectHolder<GFileMonitor> monitor(
        g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    if (monitor == nullptr) {
        return;
    }
    g_signal_connect(monitor.get(), "changed", G_CALLBACK(onChange), this);
    monitors_.emplace(folder.string(), std::move(monitor));
}

void WebRootWatcher::onChange(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self)
{
    static_cast<WebRootWatcher*>(self)->fileChanged(file, event);
}

void WebRootWatcher::fileChanged(GFile* file, GFileMonitorEvent event)
{
    // Attribute changes (a touch of the time stamps alone) and the
    // pre-notice before a write finishes are not changes of the content.
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
        event == G_FILE_MONITOR_EVENT_UNMOUNTED) {
        return;
    }
    // A new folder may already have subfolders when its event arrives, so the whole tree below it
    // is walked.
    if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) {
        if (GFreeHolder<char> path(g_file_get_path(file)); path) {
            std::error_code error;
            if (std::filesystem::is_directory(path.get(), error)) {
                watchTree(path.get());
            }
        }
    }
    if (pending_) {
        return;
    }
    pending_.reset(g_timeout_add(quietMilliseconds, +[](gpointer self) -> gboolean {
        auto* watcher = static_cast<WebRootWatcher*>(self);
        // The id is dropped before the callback, so a change made during it starts a new timer.
        // The timer is not extended: changes at 0 and 100 ms are both answered at 150 ms.
        watcher->pending_.forget();
        watcher->changed_();
        return G_SOURCE_REMOVE;
    }, this));
}

}  // namespace vek
