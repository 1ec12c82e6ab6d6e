#pragma once

#include "Runtime/InstanceConfiguration.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

namespace vek {

// The size and state a window had when it closed, kept per app.
struct WindowGeometry {
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// The file the app's window geometry is kept in: its Library folder's
// WindowGeometry.json (below the data root when there is one).
[[nodiscard]] std::filesystem::path windowGeometryFile(const InstanceConfiguration& config);

[[nodiscard]] std::optional<WindowGeometry> readWindowGeometry(const std::filesystem::path& file);
void writeWindowGeometry(const std::filesystem::path& file, const WindowGeometry& geometry);

// Gives the window that `view` is first placed in the configuration's window
// settings (title, size, minimum size, resizable, maximized, fullscreen,
// icon), its remembered size and maximized state when the app keeps them, and
// keeps them again when it closes.
void applyWindowSettings(GtkWidget* view, const InstanceConfiguration& config);

}  // namespace vek
