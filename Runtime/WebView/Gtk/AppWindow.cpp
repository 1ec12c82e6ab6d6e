/*
 * Gives the window around a web view its title, size, limits, state and icon, and remembers its
 * geometry between runs. applyWindowSettings hangs a WindowState on the view and waits until the
 * view sits in a real window; hierarchyChanged then moves the state to that window and calls
 * apply. From then on the signal handlers keep the state current, and closing the window writes it
 * to a small JSON file that the next apply reads. The file is used only when the settings ask for
 * the geometry to be remembered.
 */
#include "Runtime/WebView/Gtk/AppWindow.h"

#include "Platform/GLib/GObjectHolder.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vek {
namespace {

// What the window's signal handlers share; freed with the window.
struct WindowState {
    WindowConfiguration settings;
    std::string title;
    std::optional<std::filesystem::path> icon;
    // Empty when geometry is not to be remembered; nothing is then read or written.
    std::optional<std::filesystem::path> geometryFile;
    WindowGeometry geometry;
    // Not saved. It only keeps the fullscreen size from being recorded as the normal one.
    bool fullscreen = false;
    // Set once the settings have gone to a window, so that they are not applied a second time.
    bool applied = false;
};

gboolean windowStateChanged(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* state = static_cast<WindowState*>(data);
    // new_window_state holds the full set of flags, not just the changed ones, so both values can
    // be taken from any such event. Returning FALSE lets other handlers see it too.
    state->geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    state->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean configured(GtkWidget* window, GdkEvent*, gpointer data)
{
    auto* state = static_cast<WindowState*>(data);
    // The size to come back to is the one the window had when it was neither
    // maximized nor fullscreen.
    if (!state->geometry.maximized && !state->fullscreen) {
        gtk_window_get_size(GTK_WINDOW(window), &state->geometry.width, &state->geometry.height);
    }
    return FALSE;
}

// Runs while the window's attached data still exists, since that is freed only when the object is
// finalized. A size that is not positive is not written, as readWindowGeometry would refuse it.
void destroyed(GtkWidget*, gpointer data)
{
    auto* state = static_cast<WindowState*>(data);
    if (state->geometryFile && state->geometry.width > 0 && state->geometry.height > 0) {
        writeWindowGeometry(*state->geometryFile, state->geometry);
    }
}

void apply(GtkWindow* window, WindowState& state)
{
    gtk_window_set_title(window, state.title.c_str());
    const auto& settings = state.settings;
    std::optional<WindowGeometry> remembered;
    if (state.geometryFile) {
        remembered = readWindowGeometry(*state.geometryFile);
    }
    // A remembered geometry replaces the configured size as a whole. Without one, a missing
    // setting becomes -1, meaning not set.
    int width = remembered ? remembered->width : settings.width.value_or(-1);
    int height = remembered ? remembered->height : settings.height.value_or(-1);
    if (width > 0 || height > 0) {
        int currentWidth = 0;
        int currentHeight = 0;
        // Fills in the side that was not configured: a width of 800 and no height keeps the
        // window's present default height.
        gtk_window_get_default_size(window, &currentWidth, &currentHeight);
        gtk_window_set_default_size(window, width > 0 ? width : currentWidth, height > 0 ? height : currentHeight);
    }
    if (settings.minWidth || settings.minHeight) {
        GdkGeometry hints{};
        hints.min_width = settings.minWidth.value_or(0);
        hints.min_height = settings.minHeight.value_or(0);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    // The remembered state wins even when it is false, so a window the user last left unmaximized
    // opens that way although the settings say maximized.
    if (remembered ? remembered->maximized : settings.maximized) {
        gtk_window_maximize(window);
    }
    if (settings.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (state.icon) {
        GError* error = nullptr;
        // A bad icon costs only a message; the window goes on without it.
        if (!gtk_window_set_icon_from_file(window, state.icon->c_str(), &error)) {
            g_printerr("vekshell: cannot use the icon %s: %s\n", state.icon->c_str(), error->message);
            g_error_free(error);
        }
    }
    g_signal_connect(window, "window-state-event", G_CALLBACK(windowStateChanged), &state);
    g_signal_connect(window, "configure-event", G_CALLBACK(configured), &state);
    g_signal_connect(window, "destroy", G_CALLBACK(destroyed), &state);
}

void hierarchyChanged(GtkWidget* view, GtkWidget*, gpointer data)
{
    auto* state = static_cast<WindowState*>(data);
    GtkWidget* top = gtk_widget_get_toplevel(view);
    // The view may first be put into a container that is not in a window yet. Its topmost widget
    // is then no window, and the handler stays connected for the next change.
    if (state->applied || !GTK_IS_WINDOW(top)) {
        return;
    }
    state->applied = true;
    // The state lives as long as the window whose handlers use it, no longer the view.
    g_object_steal_data(G_OBJECT(view), "vekshell-pending-window-state");
    // The view has to give up the pointer first, and stealing does so without running its delete
    // function. With two owners the state would be deleted twice.
    g_object_set_data_full(G_OBJECT(top), "vekshell-window-state", state,
                           [](gpointer held) { delete static_cast<WindowState*>(held); });
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(hierarchyChanged), data);
    apply(GTK_WINDOW(top), *state);
}

}  // namespace

// With a dataRoot of /tmp/x the file is /tmp/x/Library/WindowGeometry.json; otherwise it lies in
// the user's data directory, below the application's id.
std::filesystem::path windowGeometryFile(const InstanceConfiguration& config)
{
    const std::filesystem::path library = config.dataRoot
                                              ? *config.dataRoot / "Library"
                                              : std::filesystem::path(g_get_user_data_dir()) / config.appId / "Library";
    return library / "WindowGeometry.json";
}

// Gives nothing for a missing file, broken JSON or an unusable size, and apply then falls back to
// the configured settings.
std::optional<WindowGeometry> readWindowGeometry(const std::filesystem::path& file)
{
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        return std::nullopt;
    }
    GFreeHolder<gchar> text(contents);
    // With exceptions turned off, bad text gives a discarded value, which is not an object and so
    // fails the test below.
    auto json = nlohmann::json::parse(std::string_view(text.get(), length), nullptr, false);
    if (!json.is_object() || !json.contains("width") || !json["width"].is_number_integer() ||
        !json.contains("height") || !json["height"].is_number_integer()) {
        return std::nullopt;
    }
    WindowGeometry geometry;
    // Read wider than int so that the range is checked before narrowing: 3000000000 is refused
    // here instead of turning into some other int. The limits themselves, 1 and 100000, are
    // accepted.
    const auto width = json["width"].get<long long>();
    const auto height = json["height"].get<long long>();
    if (width < 1 || width > 100000 || height < 1 || height > 100000) {
        return std::nullopt;
    }
    geometry.width = int(width);
    geometry.height = int(height);
    // Optional, unlike the size: a missing or non-boolean value counts as false.
    geometry.maximized = json.contains("maximized") && json["maximized"].is_boolean() && json["maximized"].get<bool>();
    return geometry;
}

void writeWindowGeometry(const std::filesystem::path& file, const WindowGeometry& geometry)
{
    const std::string text =
        nlohmann::json{{"width", geometry.width}, {"height", geometry.height}, {"maximized", geometry.maximized}}
            .dump() +
        "\n";
    // The result is not checked because a directory that could not be made shows up as the write
    // error below. Mode 0700 keeps new directories to the user.
    g_mkdir_with_parents(file.parent_path().c_str(), 0700);
    // g_file_set_contents replaces the file atomically.
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), text.data(), gssize(text.size()), &error)) {
        g_printerr("vekshell: cannot keep the window's size in %s: %s\n", file.c_str(), error->message);
        g_error_free(error);
    }
}

// Call this before the view is put into its window, as the settings are applied only when the
// view's hierarchy changes. What is needed from `config` is copied into the state, so it need not
// outlive the call.
void applyWindowSettings(GtkWidget* view, const InstanceConfiguration& config)
{
    auto* state = new WindowState;
    state->settings = config.window;
    state->title = config.window.title.value_or(config.displayName);
    state->icon = config.icon;
    if (config.window.rememberGeometry) {
        state->geometryFile = windowGeometryFile(config);
    }
    // Freed with the window it is applied to, or with the view that never got one.
    g_object_set_data_full(G_OBJECT(view), "vekshell-pending-window-state", state,
                           [](gpointer data) { delete static_cast<WindowState*>(data); });
    g_signal_connect(view, "hierarchy-changed", G_CALLBACK(hierarchyChanged), state);
}

}  // namespace vek
