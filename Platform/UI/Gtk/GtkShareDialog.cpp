#include "Platform/UI/Gtk/GtkShareDialog.h"

#include "Platform/Foundation/Error.h"
#include "Platform/UI/UIActivityViewController.h"

#include <gio/gio.h>

#include <filesystem>
#include <vector>

namespace vek {
namespace {

constexpr const char* errorDomain = "dev.vekshell.share";
constexpr std::size_t shownItems = 6;

void setAccessibleName(GtkWidget* widget, const char* name)
{
    if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
        atk_object_set_name(accessible, name);
    }
}

// A label's text without its mnemonic underscore.
std::string plainLabel(const char* label)
{
    std::string text;
    for (const char* c = label; *c != '\0'; ++c) {
        if (*c != '_') {
            text += *c;
        }
    }
    return text;
}

// Async GLib callbacks hold the dialog weakly: it may be closed meanwhile.
struct Pending {
    std::weak_ptr<GtkShareDialog> dialog;
};

struct FileCopy {
    std::string source;
    std::string destination;
    bool overwrite = false;
};
using FileCopies = std::vector<FileCopy>;

}  // namespace

GtkShareDialog::GtkShareDialog(const std::shared_ptr<UIActivityViewController>& controller, GtkWindow* parent,
                               Closed closed)
    : controller_(controller),
      content_(ShareContent::from(controller->activityItems(), controller->value("subject"))),
      closed_(std::move(closed))
{
    build(parent);
}

GtkShareDialog::~GtkShareDialog()
{
    close();
}

void GtkShareDialog::build(GtkWindow* parent)
{
    dialog_ = gtk_dialog_new();
    g_object_ref_sink(dialog_);
    gtk_widget_set_name(dialog_, "share-dialog");
    gtk_window_set_title(GTK_WINDOW(dialog_), "Share");
    gtk_window_set_default_size(GTK_WINDOW(dialog_), 380, -1);
    gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
    }
    // The view fills its window, so centring on the window puts the sheet at
    // the view's midpoint, where a popover's anchor points.
    gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER_ON_PARENT);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 10);

    if (content_.subject && !content_.subject->empty()) {
        GtkWidget* subject = gtk_label_new(content_.subject->c_str());
        gtk_widget_set_name(subject, "share-subject");
        gtk_label_set_xalign(GTK_LABEL(subject), 0);
        gtk_label_set_ellipsize(GTK_LABEL(subject), PANGO_ELLIPSIZE_END);
        PangoAttrList* bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(subject), bold);
        pango_attr_list_unref(bold);
        gtk_box_pack_start(GTK_BOX(area), subject, FALSE, FALSE, 0);
    }
    std::string summary;
    for (std::size_t i = 0; i < content_.lines.size() && i < shownItems; ++i) {
        std::string line = content_.lines[i].substr(0, 200);
        if (line.empty()) {
            line = "(empty text)";
        }
        summary += (i == 0 ? "" : "\n") + line;
    }
    if (content_.lines.size() > shownItems) {
        summary += "\n… and " + std::to_string(content_.lines.size() - shownItems) + " more";
    }
    GtkWidget* items = gtk_label_new(summary.c_str());
    gtk_widget_set_name(items, "share-items");
    gtk_label_set_xalign(GTK_LABEL(items), 0);
    gtk_label_set_line_wrap(GTK_LABEL(items), FALSE);
    gtk_label_set_ellipsize(GTK_LABEL(items), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_start(GTK_BOX(area), items, FALSE, FALSE, 0);

    targets_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_name(targets_, "share-targets");
    gtk_box_pack_start(GTK_BOX(area), targets_, FALSE, FALSE, 0);
    GtkWidget* copy = addTarget(targets_, "share-target-copy", "_Copy", true,
                                G_CALLBACK(+[](GtkButton*, gpointer self) {
                                    static_cast<GtkShareDialog*>(self)->copyToClipboard();
                                }));
    addTarget(targets_, "share-target-open", "_Open with…", !content_.uris.empty(),
              G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<GtkShareDialog*>(self)->openWith(); }));
    addTarget(targets_, "share-target-email", "_E-mail…", true,
              G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<GtkShareDialog*>(self)->email(); }));
    addTarget(targets_, "share-target-save", "_Save a copy…", !content_.files.empty(),
              G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<GtkShareDialog*>(self)->saveCopy(); }));

    // No mnemonic: Alt+C is Copy's, and Escape cancels.
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog_), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_widget_set_name(cancel, "share-cancel");
    setAccessibleName(cancel, "Cancel");
    // Every response of the dialog itself (Cancel, Escape, the close button)
    // ends the share without a choice.
    g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer self) {
                         static_cast<GtkShareDialog*>(self)->cancel();
                     }),
                     this);
    g_signal_connect(dialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         // Destroyed with its parent window: nobody chose a target.
                         static_cast<GtkShareDialog*>(self)->cancel();
                     }),
                     this);
    gtk_widget_grab_focus(copy);
}

GtkWidget* GtkShareDialog::addTarget(GtkWidget* box, const char* name, const char* label, bool sensitive,
                                     GCallback activate)
{
    GtkWidget* button = gtk_button_new_with_mnemonic(label);
    gtk_widget_set_name(button, name);
    setAccessibleName(button, plainLabel(label).c_str());
    gtk_widget_set_sensitive(button, sensitive ? TRUE : FALSE);
    g_signal_connect(button, "clicked", activate, this);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    return button;
}

void GtkShareDialog::show()
{
    if (dialog_ != nullptr) {
        gtk_widget_show_all(dialog_);
        gtk_window_present(GTK_WINDOW(dialog_));
    }
}

void GtkShareDialog::close()
{
    ended_ = true;
    if (chooser_ != nullptr) {
        g_signal_handlers_disconnect_by_data(chooser_, this);
        gtk_widget_destroy(chooser_);
        chooser_ = nullptr;
    }
    if (dialog_ != nullptr) {
        GtkWidget* dialog = dialog_;
        dialog_ = nullptr;
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }
}

void GtkShareDialog::setBusy(bool busy)
{
    if (targets_ != nullptr && dialog_ != nullptr) {
        gtk_widget_set_sensitive(targets_, busy ? FALSE : TRUE);
    }
}

void GtkShareDialog::copyToClipboard()
{
    GtkClipboard* clipboard = gtk_widget_get_clipboard(dialog_, GDK_SELECTION_CLIPBOARD);
    const std::string text = content_.clipboardText();
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    complete(ShareTargets::copy);
}

void GtkShareDialog::openWith()
{
    if (content_.uris.empty() || chooser_ != nullptr) {
        return;
    }
    std::string contentType;
    if (!content_.files.empty()) {
        char* guessed = g_content_type_guess(content_.files.front().c_str(), nullptr, 0, nullptr);
        contentType = guessed;
        g_free(guessed);
    } else {
        char* scheme = g_uri_parse_scheme(content_.uris.front().c_str());
        contentType = std::string("x-scheme-handler/") + (scheme != nullptr ? scheme : "https");
        g_free(scheme);
    }
    chooser_ = gtk_app_chooser_dialog_new_for_content_type(
        GTK_WINDOW(dialog_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        contentType.c_str());
    gtk_widget_set_name(chooser_, "share-open-chooser");
    g_signal_connect(chooser_, "response", G_CALLBACK(+[](GtkDialog* chooser, gint response, gpointer data) {
                         auto* self = static_cast<GtkShareDialog*>(data);
                         GAppInfo* app = response == GTK_RESPONSE_OK
                                             ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))
                                             : nullptr;
                         g_signal_handlers_disconnect_by_data(chooser, self);
                         gtk_widget_destroy(GTK_WIDGET(chooser));
                         self->chooser_ = nullptr;
                         if (app == nullptr) {
                             return;  // back to the share dialog
                         }
                         GList* files = nullptr;
                         for (const std::string& path : self->content_.files) {
                             files = g_list_append(files, g_file_new_for_path(path.c_str()));
                         }
                         for (const std::string& link : self->content_.links) {
                             files = g_list_append(files, g_file_new_for_uri(link.c_str()));
                         }
                         GdkAppLaunchContext* context =
                             gdk_display_get_app_launch_context(gtk_widget_get_display(self->dialog_));
                         GError* error = nullptr;
                         const gboolean launched =
                             g_app_info_launch(app, files, G_APP_LAUNCH_CONTEXT(context), &error);
                         g_object_unref(context);
                         g_list_free_full(files, g_object_unref);
                         std::string name = g_app_info_get_display_name(app);
                         g_object_unref(app);
                         if (launched) {
                             self->complete(ShareTargets::openWith);
                         } else {
                             std::string message = "Could not open with " + name + ": " + error->message;
                             g_error_free(error);
                             self->fail(ShareTargets::openWith, std::move(message));
                         }
                     }),
                     this);
    gtk_widget_show_all(chooser_);
}

void GtkShareDialog::email()
{
    const std::vector<std::string> arguments = content_.emailArguments();
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // An argument vector, found on PATH, with no shell in between.
    const gboolean spawned =
        g_spawn_async(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                      &pid, &error);
    if (!spawned) {
        std::string message = std::string("Could not start xdg-email: ") + error->message;
        g_error_free(error);
        fail(ShareTargets::email, std::move(message));
        return;
    }
    setBusy(true);
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid child, gint status, gpointer data) {
            g_spawn_close_pid(child);
            auto self = static_cast<Pending*>(data)->dialog.lock();
            if (!self) {
                return;
            }
            GError* failure = nullptr;
            if (g_spawn_check_wait_status(status, &failure)) {
                self->complete(ShareTargets::email);
            } else {
                std::string message = std::string("xdg-email failed: ") + failure->message;
                g_error_free(failure);
                self->fail(ShareTargets::email, std::move(message));
            }
        },
        new Pending{weak_from_this()}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void GtkShareDialog::saveCopy()
{
    if (content_.files.empty() || chooser_ != nullptr) {
        return;
    }
    const bool single = content_.files.size() == 1;
    chooser_ = gtk_file_chooser_dialog_new(single ? "Save a Copy" : "Save Copies in Folder", GTK_WINDOW(dialog_),
                                           single ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                  : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                           "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_widget_set_name(chooser_, "share-save-chooser");
    gtk_window_set_modal(GTK_WINDOW(chooser_), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
    if (single) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser_), TRUE);
        const std::string name = std::filesystem::path(content_.files.front()).filename().string();
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser_), name.c_str());
    }
    g_signal_connect(chooser_, "response", G_CALLBACK(+[](GtkDialog* chooser, gint response, gpointer data) {
                         auto* self = static_cast<GtkShareDialog*>(data);
                         char* chosen = response == GTK_RESPONSE_ACCEPT
                                            ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                                            : nullptr;
                         g_signal_handlers_disconnect_by_data(chooser, self);
                         gtk_widget_destroy(GTK_WIDGET(chooser));
                         self->chooser_ = nullptr;
                         if (chosen == nullptr) {
                             return;  // back to the share dialog
                         }
                         const std::filesystem::path target = chosen;
                         g_free(chosen);
                         auto copies = std::make_shared<FileCopies>();
                         if (self->content_.files.size() == 1) {
                             // The chooser asked before replacing a file.
                             copies->push_back(FileCopy{self->content_.files.front(), target.string(), true});
                         } else {
                             for (const std::string& file : self->content_.files) {
                                 copies->push_back(FileCopy{
                                     file, (target / std::filesystem::path(file).filename()).string(), false});
                             }
                         }
                         self->setBusy(true);
                         self->copyNextFile(std::move(copies), 0);
                     }),
                     this);
    gtk_widget_show_all(chooser_);
}

void GtkShareDialog::copyNextFile(std::shared_ptr<void> copiesHandle, std::size_t index)
{
    auto copies = std::static_pointer_cast<FileCopies>(copiesHandle);
    if (index >= copies->size()) {
        complete(ShareTargets::saveCopy);
        return;
    }
    struct CopyStep {
        std::weak_ptr<GtkShareDialog> dialog;
        std::shared_ptr<FileCopies> copies;
        std::size_t index;
    };
    const FileCopy& copy = (*copies)[index];
    GFile* source = g_file_new_for_path(copy.source.c_str());
    GFile* destination = g_file_new_for_path(copy.destination.c_str());
    g_file_copy_async(
        source, destination, copy.overwrite ? G_FILE_COPY_OVERWRITE : G_FILE_COPY_NONE, G_PRIORITY_DEFAULT, nullptr,
        nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<CopyStep> step(static_cast<CopyStep*>(data));
            GError* error = nullptr;
            const gboolean copied = g_file_copy_finish(G_FILE(object), result, &error);
            auto self = step->dialog.lock();
            if (!self) {
                if (error != nullptr) {
                    g_error_free(error);
                }
                return;
            }
            if (!copied) {
                const FileCopy& failed = (*step->copies)[step->index];
                std::string message = "Could not save a copy of " + failed.source + ": " + error->message;
                g_error_free(error);
                self->fail(ShareTargets::saveCopy, std::move(message));
                return;
            }
            self->copyNextFile(step->copies, step->index + 1);
        },
        new CopyStep{weak_from_this(), copies, index});
    g_object_unref(source);
    g_object_unref(destination);
}

void GtkShareDialog::complete(const char* activityType)
{
    end(std::string(activityType), true, std::nullopt);
}

void GtkShareDialog::fail(const char* activityType, std::string message)
{
    end(std::string(activityType), false, Error(errorDomain, 1, std::move(message)));
}

void GtkShareDialog::cancel()
{
    end(std::nullopt, false, std::nullopt);
}

void GtkShareDialog::end(std::optional<std::string> activityType, bool completed, std::optional<Error> error)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    // The dismissal and the closed handler both drop the platform's reference to this dialog.
    auto self = shared_from_this();
    if (auto controller = controller_.lock()) {
        controller->finish(std::move(activityType), completed, std::move(error));
    }
    close();
    if (closed_) {
        closed_(*this);
    }
}

}  // namespace vek
