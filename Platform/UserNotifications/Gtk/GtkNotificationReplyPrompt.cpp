#include "Platform/UserNotifications/Gtk/GtkNotificationReplyPrompt.h"

#include "Platform/UserNotifications/Gtk/GtkDialogAnswer.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

namespace vek {

void GtkNotificationReplyPrompt::ask(const Question& question, Answer answer)
{
    GtkWidget* dialog = gtk_dialog_new_with_buttons(question.actionTitle.c_str(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                    "Cancel", GTK_RESPONSE_CANCEL, "Send", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The user came from a notification, not from a window of ours: the
    // dialog stands on its own and asks for the focus.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 360, -1);

    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 6);
    GtkWidget* title = gtk_label_new(question.notificationTitle.c_str());
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(title), bold);
    pango_attr_list_unref(bold);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    if (!question.notificationBody.empty()) {
        GtkWidget* body = gtk_label_new(question.notificationBody.c_str());
        gtk_label_set_xalign(GTK_LABEL(body), 0);
        gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
        gtk_box_pack_start(GTK_BOX(box), body, FALSE, FALSE, 0);
    }
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);

    // Every question is answered once: with the text on "Send", or as
    // unanswered when the dialog goes away some other way.
    answerDialogOnce<std::string>(dialog, std::move(answer), [entry = GTK_ENTRY(entry)](gint response) {
        return response == GTK_RESPONSE_ACCEPT ? std::optional<std::string>(gtk_entry_get_text(entry)) : std::nullopt;
    });
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace vek
