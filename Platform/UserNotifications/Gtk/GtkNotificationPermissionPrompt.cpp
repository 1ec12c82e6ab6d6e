/*
 * Asks for notification permission in a modal dialog and turns the pressed button into true, false
 * or no value. The dialog is placed over a window picked from GTK's toplevel list, and ask returns
 * as soon as it is shown; the answer comes later from GTK's main loop.
 */
#include "Platform/UserNotifications/Gtk/GtkNotificationPermissionPrompt.h"

#include "Platform/UserNotifications/Gtk/GtkDialogAnswer.h"

#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace vek {
namespace {

GtkWindow* focusedWindow()
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        // The first visible toplevel is taken as a fallback and an active one replaces it; popup
        // windows are skipped. With none visible the result is null and the dialog has no parent.
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
            (found == nullptr || gtk_window_is_active(window))) {
            found = window;
        }
    }
    // Frees only the list; the windows belong to GTK.
    g_list_free(windows);
    return found;
}

}  // namespace

void GtkNotificationPermissionPrompt::ask(const std::string& applicationName, Answer answer)
{
    GtkWidget* dialog = gtk_message_dialog_new(focusedWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "\u201C%s\u201D would like to send you notifications",
                                               applicationName.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Notifications may include alerts, sounds and badges.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don\u2019t Allow", GTK_RESPONSE_REJECT, "Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), "Notifications");
    // Every question is answered once: by a button, or as unanswered when the
    // dialog goes away some other way (closed, or destroyed with its window).
    answerDialogOnce<bool>(dialog, std::move(answer), [](gint response) -> std::optional<bool> {
        // Closing the dialog arrives as another response, such as GTK_RESPONSE_DELETE_EVENT, and
        // so is not taken for a refusal.
        if (response == GTK_RESPONSE_ACCEPT) {
            return true;
        }
        if (response == GTK_RESPONSE_REJECT) {
            return false;
        }
        return std::nullopt;
    });
    gtk_widget_show_all(dialog);
}

}  // namespace vek
