/*
 * Walks GTK's toplevel windows and stops at the first that is both visible and active; without
 * windows the answer is false.
 */
#include "Platform/UserNotifications/Gtk/GtkWindowFocus.h"

#include <gtk/gtk.h>

namespace vek {

bool gtkApplicationIsInFront()
{
    bool inFront = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && !inFront; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        inFront = gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window);
    }
    g_list_free(windows);
    return inFront;
}

}  // namespace vek
