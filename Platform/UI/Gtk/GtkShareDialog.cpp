/*
 * Shows a modal share sheet for a controller's items, carries out the chosen target and reports
 * one outcome to the controller. The constructor gathers the content and builds the window, and
 * show() presents it. Copying to the clipboard finishes at once, while mail and file copies finish
 * later in main loop callbacks; "Open with" and "Save a copy" first put a second window in
 * chooser_. Success, failure and cancellation meet in end(), which ended_ lets through once. A
 * shared_ptr must own the object before a target runs, since end() and the asynchronous steps take
 * references from it.
 */
#include "Platform/UI/Gtk/GtkShareDialog.h"

#include "Platform/Foundation/Error.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Platform/UI/Gtk/ShareOpenWith.h"
#include "Platform/UI/UIActivityViewController.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace vek {
namespace {

constexpr const char* errorDomain = "dev.vekshell.share";
// Key under which the parent window carries the last save folder, written by rememberSaveFolder()
// and read by saveFolder().
constexpr const char* saveFolderKey = "vekshell-share-save-folder";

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
    // Drops every underscore, so "_Open with…" becomes "Open with…". The label must not be null.
    for (const char* c = label; *c != '\0'; ++c) {
        if (*c != '_') {
            text += *c;
        }
    }
    return text;
}

// The count followed by the fitting word: 1 gives "1 item", while 0 and 3 give "0 items" and "3
// items".
std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Takes over the attributes passed in, because inserting them hands them to the list. The caller
// must not free them or use them for a second label.
void setAttributes(GtkWidget* label, PangoAttribute* first, PangoAttribute* second = nullptr)
{
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, first);
    if (second != nullptr) {
        pango_attr_list_insert(attributes, second);
    }
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    // The label holds its own reference to the list, so the one from creation is given back here.
    pango_attr_list_unref(attributes);
}

// A list row's content: an icon beside a name over a smaller, dimmed caption.
GtkWidget* iconBesideLabels(GtkWidget* image, GtkWidget* name, GtkWidget* caption)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    GtkWidget* labels = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(labels, GTK_ALIGN_CENTER);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_box_pack_start(GTK_BOX(labels), name, FALSE, FALSE, 0);
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(caption), "dim-label");
    setAttributes(caption, pango_attr_scale_new(0.85));
    gtk_box_pack_start(GTK_BOX(labels), caption, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), labels, TRUE, TRUE, 0);
    return box;
}

// A list that grows with its rows up to maxHeight pixels, then scrolls.
GtkWidget* scrolledList(GtkWidget* list, int maxHeight)
{
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // With no horizontal scrolling the window is as wide as its rows need. Vertical scrolling sets
    // in once the natural height, passed on by the next call, exceeds maxHeight.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), maxHeight);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    return scrolled;
}

// The applications "Open with" offers, in the order shown: the system's
// default for the first item's type first.
struct FittingApps {
    // The ids in this list are looked up in infos, which may also hold applications that were
    // found but not offered.
    std::vector<OpenWithApp> offered;
    std::map<std::string, GObjectHolder<GAppInfo>> infos;

    // Asks the system which applications handle the queried types, merges the answers by id, moves
    // the default to the front and lets the rules choose what is offered. Both the suggested row
    // and the "Open with" window are built from this, so they agree on the order.
    FittingApps(const ShareOpenWith& rules, const ShareContent& content, const std::vector<std::string>& fileTypes)
    {
        // Every application the system lists for one of the types, with the
        // types it is listed for.
        std::vector<OpenWithApp> apps;
        for (const std::string& type : rules.queriedTypes()) {
            GList* listed = g_app_info_get_all_for_type(type.c_str());
            for (GList* l = listed; l != nullptr; l = l->next) {
                GAppInfo* info = G_APP_INFO(l->data);
                const char* id = g_app_info_get_id(info);
                // The id is the key for merging and for infos, so an application without one
                // cannot be used. Those that ask not to be shown are left out too.
                if (id == nullptr || !g_app_info_should_show(info)) {
                    continue;
                }
                // An application listed for several types gets one entry that collects them. If it
                // is listed for image/png and application/pdf, the second pass finds the entry of
                // the first and only adds the type.
                auto known =
                    std::find_if(apps.begin(), apps.end(), [&](const OpenWithApp& app) { return app.id == id; });
                if (known == apps.end()) {
                    apps.push_back(OpenWithApp{id, g_app_info_supports_files(info) != FALSE,
                                               g_app_info_supports_uris(info) != FALSE, {}});
                    // Takes a reference of its own, because the list and its references are
                    // released at the end of this pass while the holder lives as long as infos.
                    infos.emplace(id, GObjectHolder<GAppInfo>(G_APP_INFO(g_object_ref(info))));
                    known = std::prev(apps.end());
                }
                known->types.insert(type);
            }
            g_list_free_full(listed, g_object_unref);
        }
        // Without a file or link to open, offered stays empty, and the leading type below is not
        // computed from an empty list.
        if (content.uris.empty()) {
            return;
        }
        const std::string leading = !fileTypes.empty() ? fileTypes.front()
                                                       : ShareOpenWith::linkType(content.links.front());
        // FALSE means the default need not support URIs, so an application that takes local files
        // alone also counts.
        if (GObjectHolder<GAppInfo> preferred(g_app_info_get_default_for_type(leading.c_str(), FALSE)); preferred) {
            if (const char* id = g_app_info_get_id(preferred.get())) {
                // Only the default moves; the others keep the system's order. With a, b, c listed
                // and c the default, the result is c, a, b. If the default was not listed, nothing
                // changes.
                std::stable_partition(apps.begin(), apps.end(), [&](const OpenWithApp& app) { return app.id == id; });
            }
        }
        offered = rules.offered(apps);
    }
    FittingApps(const FittingApps&) = delete;
    FittingApps& operator=(const FittingApps&) = delete;
};

// Async GLib callbacks hold the dialog weakly: it may be closed meanwhile.
struct Pending {
    std::weak_ptr<GtkShareDialog> dialog;
};

// One planned copy for copyNextFile(). With overwrite off, a destination that already exists makes
// the copy fail rather than be replaced.
struct FileCopy {
    std::string source;
    std::string destination;
    bool overwrite = false;
};
using FileCopies = std::vector<FileCopy>;

}  // namespace

// Keeps the controller weakly, so an open dialog does not keep it alive; end() checks whether it
// is still there. The window is built here but stays hidden until show().
GtkShareDialog::GtkShareDialog(const std::shared_ptr<UIActivityViewController>& controller, GtkWindow* parent,
                               Closed closed)
    : controller_(controller),
      content_(ShareContent::from(controller->activityItems(), controller->value("subject"))),
      closed_(std::move(closed))
{
    build(parent);
}

// Uses close() rather than cancel(): the object has no shared owner left at this point, so end()
// could not take a reference to itself. Nothing is reported to the controller or the closed
// handler from here.
GtkShareDialog::~GtkShareDialog()
{
    close();
}

void GtkShareDialog::build(GtkWindow* parent)
{
    // Guesses from the file name alone, without reading the file. A failed guess still adds an
    // empty string, so that fileTypes_ keeps one element per file at the same index.
    for (const std::string& file : content_.files) {
        GFreeHolder<char> type(g_content_type_guess(file.c_str(), nullptr, 0, nullptr));
        fileTypes_.emplace_back(type ? type.get() : "");
    }

    dialog_ = gtk_dialog_new();
    // A reference of our own keeps the pointer valid even when GTK destroys the window together
    // with its parent. close() gives it back.
    g_object_ref_sink(dialog_);
    gtk_widget_set_name(dialog_, "share-dialog");
    gtk_window_set_title(GTK_WINDOW(dialog_), "Share");
    gtk_window_set_default_size(GTK_WINDOW(dialog_), 400, -1);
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
    gtk_box_set_spacing(GTK_BOX(area), 8);

    const std::size_t count = content_.entries.size();
    // An empty subject counts as none. Three entries with the subject "Holiday" give the heading
    // "Holiday" with "3 items" below it; without a subject the heading is "Share 3 items" and the
    // second line is left out.
    const bool hasSubject = content_.subject && !content_.subject->empty();
    const std::string heading =
        hasSubject ? *content_.subject : "Share " + plural(count, "item", "items");
    GtkWidget* title = gtk_label_new(heading.c_str());
    gtk_widget_set_name(title, "share-subject");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    setAttributes(title, pango_attr_weight_new(PANGO_WEIGHT_BOLD), pango_attr_scale_new(1.2));
    gtk_box_pack_start(GTK_BOX(area), title, FALSE, FALSE, 0);
    if (hasSubject) {
        GtkWidget* what = gtk_label_new(plural(count, "item", "items").c_str());
        gtk_label_set_xalign(GTK_LABEL(what), 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(what), "dim-label");
        gtk_box_pack_start(GTK_BOX(area), what, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(area), buildItems(), FALSE, FALSE, 0);
    // Null means that no application fits, and the sheet then has no such row.
    if (GtkWidget* suggested = buildSuggestedApps()) {
        gtk_box_pack_start(GTK_BOX(area), suggested, FALSE, FALSE, 0);
    }

    // The targets share one box so that setBusy() can switch them off together.
    targets_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_name(targets_, "share-targets");
    gtk_widget_set_margin_top(targets_, 4);
    gtk_box_pack_start(GTK_BOX(area), targets_, FALSE, FALSE, 0);
    // Copy and E-mail are enabled for whatever is shared. Open needs at least one URI and Save at
    // least one file, so those two start out insensitive without them.
    GtkWidget* copy = addTarget(targets_, "share-target-copy", "edit-copy-symbolic", "_Copy", true,
                                G_CALLBACK(+[](GtkButton*, gpointer self) {
                                    static_cast<GtkShareDialog*>(self)->copyToClipboard();
                                }));
    addTarget(targets_, "share-target-open", "document-open-symbolic", "_Open with…", !content_.uris.empty(),
              G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<GtkShareDialog*>(self)->openWith(); }));
    addTarget(targets_, "share-target-email", "mail-message-new-symbolic", "_E-mail…", true,
              G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<GtkShareDialog*>(self)->email(); }));
    addTarget(targets_, "share-target-save", "document-save-as-symbolic", "_Save a copy…", !content_.files.empty(),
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
    // The parent can take this window down without a response. cancel() then leads through end()
    // to close(), which also clears dialog_, so later calls do not use a destroyed window.
    g_signal_connect(dialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         // Destroyed with its parent window: nobody chose a target.
                         static_cast<GtkShareDialog*>(self)->cancel();
                     }),
                     this);
    // Copy is enabled whatever the content, so the keyboard focus has a usable place to start.
    gtk_widget_grab_focus(copy);
}

// Makes one row per entry, with an icon, a title and a caption that depends on the entry's kind.
// The rows are for reading, so selection is off.
GtkWidget* GtkShareDialog::buildItems()
{
    GtkWidget* list = gtk_list_box_new();
    gtk_widget_set_name(list, "share-items");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    // Counts the file entries passed so far. It indexes fileTypes_, which follows content_.files,
    // so file entries must appear in the same order as those files; links and texts do not advance
    // it.
    std::size_t file = 0;
    for (const ShareContent::Entry& entry : content_.entries) {
        GIcon* icon = nullptr;
        std::string title = entry.title;
        std::string detail = entry.detail;
        switch (entry.kind) {
        case ShareContent::Entry::Kind::file: {
            const std::string& type = fileTypes_[file++];
            // An unknown type gets the icon of general binary data, as an empty type names no
            // icon.
            icon = g_content_type_get_icon(type.empty() ? "application/octet-stream" : type.c_str());
            // The home folder as ~, as file managers show it.
            const std::string home = g_get_home_dir();
            // The character after the match must be a slash or the end. With the home folder
            // /home/me, /home/me/Docs becomes ~/Docs, but /home/meg/Docs stays as it is. The
            // length check keeps a home of "/" from matching every absolute path.
            if (home.size() > 1 && detail.starts_with(home) &&
                (detail.size() == home.size() || detail[home.size()] == '/')) {
                detail = "~" + detail.substr(home.size());
            }
            // Puts the type's readable name before the folder, giving for instance "PDF document
            // in ~/Docs". With no type or no description the folder stands alone.
            if (GFreeHolder<char> description(type.empty() ? nullptr : g_content_type_get_description(type.c_str()));
                description) {
                detail = std::string(description.get()) + " in " + detail;
            }
            break;
        }
        case ShareContent::Entry::Kind::link:
            icon = g_themed_icon_new("text-html");
            detail = "Link";
            break;
        case ShareContent::Entry::Kind::text:
            icon = g_themed_icon_new("text-x-generic");
            detail = "Text";
            if (title.empty()) {
                title = "(empty text)";
            }
            break;
        }
        // Each case above creates a new icon reference. The holder releases it at the end of the
        // pass, and the image keeps its own.
        const GObjectHolder<GIcon> heldIcon(icon);
        GtkWidget* image = gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DND);
        // A long text shows its first lines; the clipboard and the mail get all of it.
        GtkWidget* name = gtk_label_new(title.substr(0, 400).c_str());
        gtk_label_set_lines(GTK_LABEL(name), 2);
        gtk_label_set_line_wrap(GTK_LABEL(name), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(name), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(GTK_LABEL(name), 40);
        GtkWidget* caption = gtk_label_new(detail.c_str());
        // Cuts the middle of a long caption, so that both the description at the start and the
        // last folder at the end stay readable.
        gtk_label_set_ellipsize(GTK_LABEL(caption), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_max_width_chars(GTK_LABEL(caption), 40);
        gtk_container_add(GTK_CONTAINER(list), iconBesideLabels(image, name, caption));
    }
    // Many items scroll rather than push the targets off the screen.
    return scrolledList(list, 240);
}

// Builds a row of buttons for the first few fitting applications, or returns null when there are
// none so that build() adds no empty row.
GtkWidget* GtkShareDialog::buildSuggestedApps()
{
    constexpr std::size_t shown = 4;
    const ShareOpenWith rules(content_, fileTypes_);
    const FittingApps fitting(rules, content_, fileTypes_);
    if (fitting.offered.empty()) {
        return nullptr;
    }
    // The first applications that open everything, a click away, as share
    // sheets show them; "Open with…" lists them all.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_name(row, "share-suggested-apps");
    // Stops at whichever is smaller: six fitting applications give four buttons, two give two.
    for (std::size_t i = 0; i < fitting.offered.size() && i < shown; ++i) {
        // at() throws for an unknown id, so this relies on the rules offering only applications
        // they were given.
        GAppInfo* info = fitting.infos.at(fitting.offered[i].id).get();
        GtkWidget* button = gtk_button_new();
        gtk_widget_set_name(button, "share-suggested-app");
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        // The button keeps a reference, because fitting and its holders are gone when this method
        // returns, long before a click. The reference is dropped with the button.
        g_object_set_data_full(G_OBJECT(button), "app", g_object_ref(info), g_object_unref);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        GIcon* icon = g_app_info_get_icon(info);
        GtkWidget* image = icon != nullptr ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DIALOG)
                                           : gtk_image_new_from_icon_name("application-x-executable",
                                                                          GTK_ICON_SIZE_DIALOG);
        // Fixes the size in pixels, so that icons from different sources line up whatever size the
        // theme has.
        gtk_image_set_pixel_size(GTK_IMAGE(image), 40);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        const char* name = g_app_info_get_display_name(info);
        GtkWidget* label = gtk_label_new(name);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 12);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        setAttributes(label, pango_attr_scale_new(0.85));
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(button), box);
        // The visible label is cut at about twelve characters, so the tooltip and the accessible
        // name carry the full one.
        gtk_widget_set_tooltip_text(button, (std::string("Open with ") + name).c_str());
        setAccessibleName(button, (std::string("Open with ") + name).c_str());
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer self) {
                             static_cast<GtkShareDialog*>(self)->launch(
                                 G_APP_INFO(g_object_get_data(G_OBJECT(clicked), "app")));
                         }),
                         this);
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    }
    return row;
}

// Adds one button with an icon and a label to the box and returns it, so that build() can give it
// the focus. The callback receives this dialog as its data and must have the signature of a
// "clicked" handler.
GtkWidget* GtkShareDialog::addTarget(GtkWidget* box, const char* name, const char* icon, const char* label,
                                     bool sensitive, GCallback activate)
{
    GtkWidget* button = gtk_button_new();
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_box_pack_start(GTK_BOX(content), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_LARGE_TOOLBAR), FALSE,
                       FALSE, 0);
    GtkWidget* text = gtk_label_new_with_mnemonic(label);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    // The label sits inside a box within the button, so it has to be told which widget its
    // mnemonic activates.
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), button);
    gtk_box_pack_start(GTK_BOX(content), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(button), content);
    gtk_widget_set_name(button, name);
    // Assistive tools read this name, so the underscore that marks the mnemonic is taken out.
    setAccessibleName(button, plainLabel(label).c_str());
    gtk_widget_set_sensitive(button, sensitive ? TRUE : FALSE);
    g_signal_connect(button, "clicked", activate, this);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    return button;
}

// Does nothing once the dialog has been closed. Calling it again while the dialog is open brings
// the window to the front.
void GtkShareDialog::show()
{
    if (dialog_ != nullptr) {
        gtk_widget_show_all(dialog_);
        gtk_window_present(GTK_WINDOW(dialog_));
    }
}

// Takes the windows down without reporting an outcome, and may be called repeatedly. Setting
// ended_ first turns a later complete(), fail() or cancel() into a no-op, so a result that should
// be reported has to go through end().
void GtkShareDialog::close()
{
    ended_ = true;
    // The chooser is a child window of the dialog, so it goes first, while its parent still
    // exists.
    closeChooser();
    if (dialog_ != nullptr) {
        GtkWidget* dialog = dialog_;
        // The member is cleared and the handlers are disconnected before the destruction.
        // Otherwise the "destroy" signal would call cancel() on this object in the middle of
        // closing, or while its destructor runs.
        dialog_ = nullptr;
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }
}

// Greys out the targets while a mail program or a file copy is running, so that no second one is
// started from them. Cancel lies outside this box and stays usable.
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
    // The clipboard makes its own copy of the text, so the local string may go. The length is
    // passed in bytes, not characters.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    complete(ShareTargets::copy);
}

// Opens a second window that lists the fitting applications and what each would receive. Picking
// one leads to launch(), which ends the share; cancelling returns to the share dialog.
void GtkShareDialog::openWith()
{
    // chooser_ holds one window at a time, shared with saveCopy(). A second one would overwrite
    // the pointer and leave the first without anything to close it.
    if (content_.uris.empty() || chooser_ != nullptr) {
        return;
    }
    // The applications are looked up again at each opening, so one installed since the sheet was
    // built can appear.
    const ShareOpenWith rules(content_, fileTypes_);
    const FittingApps fitting(rules, content_, fileTypes_);
    const std::vector<OpenWithApp>& offered = fitting.offered;
    const std::map<std::string, GObjectHolder<GAppInfo>>& infos = fitting.infos;

    chooser_ = gtk_dialog_new_with_buttons(
        "Open With", GTK_WINDOW(dialog_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_OK, nullptr);
    gtk_widget_set_name(chooser_, "share-open-chooser");
    gtk_window_set_default_size(GTK_WINDOW(chooser_), 420, -1);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser_), GTK_RESPONSE_OK);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(chooser_));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 8);

    // Names what is opened: one file by its name, several as "the 3 files", and links only when
    // there are no files, as "the link" or "the 2 links".
    std::string what;
    if (content_.files.size() == 1) {
        what = "“" + std::filesystem::path(content_.files.front()).filename().string() + "”";
    } else if (!content_.files.empty()) {
        what = "the " + plural(content_.files.size(), "file", "files");
    } else {
        what = content_.links.size() == 1 ? "the link" : "the " + plural(content_.links.size(), "link", "links");
    }
    GtkWidget* heading = gtk_label_new(("Open " + what + " with").c_str());
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_ellipsize(GTK_LABEL(heading), PANGO_ELLIPSIZE_MIDDLE);
    setAttributes(heading, pango_attr_weight_new(PANGO_WEIGHT_BOLD), pango_attr_scale_new(1.2));
    gtk_box_pack_start(GTK_BOX(area), heading, FALSE, FALSE, 0);

    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    for (const OpenWithApp& app : offered) {
        GAppInfo* info = infos.at(app.id).get();
        // An application may take just part of the content, and the caption says so. Two files and
        // a link give "Opens the 2 files, not the link" for one that takes files alone; a file and
        // three links that are all taken give "Opens the file and 3 links".
        const OpenWithHandOver handOver = rules.handOver(app);
        std::string gets;
        if (!handOver.files.empty()) {
            gets = "Opens " + (handOver.files.size() == 1 ? std::string("the file")
                                                           : "the " + plural(handOver.files.size(), "file", "files"));
            if (!handOver.links.empty()) {
                gets += " and " + plural(handOver.links.size(), "link", "links");
            } else if (!content_.links.empty()) {
                gets += content_.links.size() == 1 ? ", not the link" : ", not the links";
            }
        } else {
            gets = handOver.links.size() == 1 ? "Opens the link"
                                              : "Opens the " + plural(handOver.links.size(), "link", "links");
        }
        GtkWidget* row = gtk_list_box_row_new();
        gtk_widget_set_name(row, "share-open-app");
        // The row keeps its own reference, because infos ends with this method while the window
        // stays open.
        g_object_set_data_full(G_OBJECT(row), "app", g_object_ref(info), g_object_unref);
        GIcon* icon = g_app_info_get_icon(info);
        GtkWidget* image = icon != nullptr ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DND)
                                           : gtk_image_new_from_icon_name("application-x-executable",
                                                                          GTK_ICON_SIZE_DND);
        gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
        const char* displayName = g_app_info_get_display_name(info);
        gtk_container_add(GTK_CONTAINER(row),
                          iconBesideLabels(image, gtk_label_new(displayName), gtk_label_new(gets.c_str())));
        setAccessibleName(row, displayName);
        gtk_container_add(GTK_CONTAINER(list), row);
    }
    // The window still opens when nothing fits, so that the reason can be shown; Open is disabled
    // because there is no row to pick.
    if (offered.empty()) {
        const char* why = content_.files.size() > 1
                              ? "No application can open all of these files. Share them one at a time, or save "
                                "a copy."
                              : "No application can open this.";
        GtkWidget* none = gtk_label_new(why);
        gtk_widget_set_name(none, "share-open-none");
        gtk_label_set_xalign(GTK_LABEL(none), 0);
        gtk_label_set_line_wrap(GTK_LABEL(none), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(none), 40);
        gtk_box_pack_start(GTK_BOX(area), none, FALSE, FALSE, 0);
        gtk_dialog_set_response_sensitive(GTK_DIALOG(chooser_), GTK_RESPONSE_OK, FALSE);
    } else {
        gtk_box_pack_start(GTK_BOX(area), scrolledList(list, 320), TRUE, TRUE, 0);
    }
    if (offered.empty()) {
        // The unused list was not put into a container, so its reference is still floating.
        // Sinking and releasing it frees the widget, and the null pointer tells the code below
        // that there is no list.
        g_object_ref_sink(list);
        g_object_unref(list);
        list = nullptr;
    } else {
        // Enter or a double click on a row opens with that application, as Open does.
        g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                             static_cast<GtkShareDialog*>(data)->launch(
                                 G_APP_INFO(g_object_get_data(G_OBJECT(row), "app")));
                         }),
                         this);
    }
    // Handles the buttons as well as Escape and the window's close button. The row stays null
    // unless Open was chosen with a row selected, so every other case goes back to the share
    // dialog.
    g_signal_connect(chooser_, "response", G_CALLBACK(+[](GtkDialog* chooser, gint response, gpointer data) {
                         auto* self = static_cast<GtkShareDialog*>(data);
                         GtkListBoxRow* row = nullptr;
                         if (response == GTK_RESPONSE_OK) {
                             if (auto* rows = static_cast<GtkListBox*>(g_object_get_data(G_OBJECT(chooser), "list"))) {
                                 row = gtk_list_box_get_selected_row(rows);
                             }
                         }
                         if (row == nullptr) {
                             self->closeChooser();  // back to the share dialog
                             return;
                         }
                         self->launch(G_APP_INFO(g_object_get_data(G_OBJECT(row), "app")));
                     }),
                     this);
    gtk_widget_show_all(chooser_);
    if (list != nullptr) {
        // Lets the response handler find the list. The pointer is borrowed, which is enough
        // because the list lives inside the chooser. Without a list the key stays unset and the
        // handler sees null.
        g_object_set_data(G_OBJECT(chooser_), "list", list);
        // Selecting the first row lets Enter open with the leading application straight away. Row
        // 0 exists, since the list is kept only when something is offered.
        GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
        gtk_list_box_select_row(GTK_LIST_BOX(list), first);
        gtk_widget_grab_focus(GTK_WIDGET(first));
    } else {
        // Nothing to open with: Enter goes back.
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser_), GTK_RESPONSE_CANCEL));
    }
}

// Closes whichever chooser is open, or does nothing. The pointer is cleared and our handlers are
// disconnected before the destruction, so nothing that happens during it can reach a chooser that
// is going away.
void GtkShareDialog::closeChooser()
{
    if (chooser_ != nullptr) {
        GtkWidget* chooser = chooser_;
        chooser_ = nullptr;
        g_signal_handlers_disconnect_by_data(chooser, this);
        gtk_widget_destroy(chooser);
    }
}

// Opens the shared items with one application and ends the share with success or failure. It is
// reached from a suggested button, a row of the chooser and the chooser's Open button.
void GtkShareDialog::launch(GAppInfo* chosen)
{
    // After the end dialog_ is null, and the launch context below needs its display.
    if (chosen == nullptr || ended_) {
        return;
    }
    // The row goes with the chooser: keep the application for the launch.
    GObjectHolder<GAppInfo> owned(G_APP_INFO(g_object_ref(chosen)));
    GAppInfo* app = owned.get();
    closeChooser();
    const ShareOpenWith rules(content_, fileTypes_);
    // Only the system's application object arrives here, so the description the rules need is put
    // together again. A missing id becomes an empty string, since a std::string cannot be made
    // from null.
    OpenWithApp described{g_app_info_get_id(app) != nullptr ? g_app_info_get_id(app) : "",
                          g_app_info_supports_files(app) != FALSE, g_app_info_supports_uris(app) != FALSE, {}};
    // Collects the queried types this application is listed for, as FittingApps does. The lookup
    // returns separate objects, so they are compared with g_app_info_equal() rather than by
    // pointer.
    for (const std::string& type : rules.queriedTypes()) {
        GList* listed = g_app_info_get_all_for_type(type.c_str());
        for (GList* l = listed; l != nullptr; l = l->next) {
            if (g_app_info_equal(app, G_APP_INFO(l->data))) {
                described.types.insert(type);
            }
        }
        g_list_free_full(listed, g_object_unref);
    }
    const OpenWithHandOver handOver = rules.handOver(described);
    // Files and links travel in one list, files first. The list owns the file objects and is freed
    // with them after the launch, whether or not that worked.
    GList* files = nullptr;
    for (const std::string& path : handOver.files) {
        files = g_list_append(files, g_file_new_for_path(path.c_str()));
    }
    for (const std::string& link : handOver.links) {
        files = g_list_append(files, g_file_new_for_uri(link.c_str()));
    }
    GObjectHolder<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gtk_widget_get_display(dialog_)));
    GError* error = nullptr;
    // An empty hand-over skips the launch and leaves error null. The message below relies on that
    // to tell "it takes none of the shared items" from an error reported by the system.
    const gboolean launched =
        files != nullptr && g_app_info_launch(app, files, G_APP_LAUNCH_CONTEXT(context.get()), &error);
    g_list_free_full(files, g_object_unref);
    std::string name = g_app_info_get_display_name(app);
    if (launched) {
        complete(ShareTargets::openWith);
    } else {
        std::string message = "Could not open with " + name + ": " +
                              (error != nullptr ? error->message : "it takes none of the shared items");
        if (error != nullptr) {
            g_error_free(error);
        }
        // A failed launch ends the share too: the dialog closes and the controller receives the
        // message.
        fail(ShareTargets::openWith, std::move(message));
    }
}

// Starts the mail command and returns at once; its exit status decides the outcome later. A
// command that cannot be started fails the share here.
void GtkShareDialog::email()
{
    const std::vector<std::string> arguments = content_.emailArguments();
    // The pointers lead into the strings of arguments, which therefore must stay unchanged until
    // the spawn call has returned. The cast only fits the C signature.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The spawn call finds the end of the arguments by this null.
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
    // Watching the exit needs the unreaped child asked for above; otherwise GLib reaps it and no
    // status arrives. The data is a heap object with a weak reference, deleted by the last
    // argument once the watch is removed, so the waiting does not keep the dialog alive.
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid child, gint status, gpointer data) {
            // Done before looking at the dialog, so the process handle is released even when the
            // dialog has gone.
            g_spawn_close_pid(child);
            auto self = static_cast<Pending*>(data)->dialog.lock();
            if (!self) {
                return;
            }
            GError* failure = nullptr;
            // True for exit status 0. For another status or a signal it fills in failure, so the
            // message can be read without a null check.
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

// Asks for a file name when there is one file and for a folder when there are several, then starts
// the copies. Cancelling the chooser leaves the share dialog open.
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
    gtk_window_set_default_size(GTK_WINDOW(chooser_), 760, 540);
    gtk_window_set_modal(GTK_WINDOW(chooser_), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
    // A folder to start in, so that Save works at once (the chooser's own
    // start, "Recent", is no folder to save into).
    const std::string folder = saveFolder();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser_), folder.c_str());
    if (single) {
        // This question is what allows the single copy to overwrite. The folder variant asks
        // nothing and so copies without overwriting.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser_), TRUE);
        const std::string name = std::filesystem::path(content_.files.front()).filename().string();
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser_), name.c_str());
    }
    g_signal_connect(chooser_, "response", G_CALLBACK(+[](GtkDialog* chooser, gint response, gpointer data) {
                         auto* self = static_cast<GtkShareDialog*>(data);
                         // The path has to be read before the chooser is destroyed. It stays null
                         // after a cancel, and also when the choice has no local path.
                         const GFreeHolder<gchar> chosen(response == GTK_RESPONSE_ACCEPT
                                                             ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                                                             : nullptr);
                         g_signal_handlers_disconnect_by_data(chooser, self);
                         gtk_widget_destroy(GTK_WIDGET(chooser));
                         self->chooser_ = nullptr;
                         if (!chosen) {
                             return;  // back to the share dialog
                         }
                         const std::filesystem::path target = chosen.get();
                         // The folder is remembered in both cases. For one file the target is the
                         // file itself, so /docs/a.pdf gives /docs; for several the target already
                         // is the folder.
                         self->rememberSaveFolder(self->content_.files.size() == 1 ? target.parent_path().string()
                                                                                   : target.string());
                         auto copies = std::make_shared<FileCopies>();
                         if (self->content_.files.size() == 1) {
                             // The chooser asked before replacing a file.
                             copies->push_back(FileCopy{self->content_.files.front(), target.string(), true});
                         } else {
                             // The copies keep their file names inside the chosen folder:
                             // /tmp/a.png and the folder /docs give /docs/a.png. Two sources with
                             // the same name get the same destination, so the second copy fails
                             // because the first is already there.
                             for (const std::string& file : self->content_.files) {
                                 copies->push_back(FileCopy{
                                     file, (target / std::filesystem::path(file).filename()).string(), false});
                             }
                         }
                         // The copies run in the background while the dialog stays open, so the
                         // targets are switched off before the first one starts.
                         self->setBusy(true);
                         self->copyNextFile(std::move(copies), 0);
                     }),
                     this);
    gtk_widget_show_all(chooser_);
}

// Picks the first folder that exists: the last one used from this parent window, the configured
// documents folder, then Documents in the home folder. The home folder is the last resort and is
// returned without a check.
std::string GtkShareDialog::saveFolder() const
{
    // A remembered or configured folder may have been removed since, so it has to be a directory
    // now to be used.
    auto isFolder = [](const std::string& path) {
        return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
    };
    if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog_))) {
        if (const auto* last = static_cast<const char*>(g_object_get_data(G_OBJECT(parent), saveFolderKey))) {
            if (isFolder(last)) {
                return last;
            }
        }
    }
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && isFolder(documents)) {
        return documents;
    }
    // Without a configured folder the convention is Documents in the home folder.
    const std::string home = g_get_home_dir();
    const std::string documents = (std::filesystem::path(home) / "Documents").string();
    return isFolder(documents) ? documents : home;
}

void GtkShareDialog::rememberSaveFolder(const std::string& folder)
{
    // Kept on the window the dialog belongs to, for the next share from it.
    if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog_))) {
        // The window owns the copied string and frees it when a newer folder replaces it or the
        // window goes. Without a parent window nothing is remembered.
        g_object_set_data_full(G_OBJECT(parent), saveFolderKey, g_strdup(folder.c_str()), g_free);
    }
}

// Copies the file at index, and its callback calls this again with the next one, so the files go
// one after another. The first failure ends the share; copies made before it stay in place. The
// handle is untyped because FileCopies is local to this source, and it must point to that type.
void GtkShareDialog::copyNextFile(std::shared_ptr<void> copiesHandle, std::size_t index)
{
    auto copies = std::static_pointer_cast<FileCopies>(copiesHandle);
    // Past the last file everything has been copied. With two files the calls run with index 0, 1
    // and 2, and the third one reports success.
    if (index >= copies->size()) {
        complete(ShareTargets::saveCopy);
        return;
    }
    // What one copy carries to its callback. The list is shared so that it lasts through the whole
    // chain, and the dialog is weak so that a copy in progress does not keep it alive.
    struct CopyStep {
        std::weak_ptr<GtkShareDialog> dialog;
        std::shared_ptr<FileCopies> copies;
        std::size_t index;
    };
    const FileCopy& copy = (*copies)[index];
    GObjectHolder<GFile> source(g_file_new_for_path(copy.source.c_str()));
    GObjectHolder<GFile> destination(g_file_new_for_path(copy.destination.c_str()));
    // No cancellable is passed, so closing the dialog does not stop the copy in progress. It runs
    // to its end, and the callback then starts no further one if the dialog has gone.
    g_file_copy_async(
        source.get(), destination.get(), copy.overwrite ? G_FILE_COPY_OVERWRITE : G_FILE_COPY_NONE, G_PRIORITY_DEFAULT, nullptr,
        nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // Takes over the step allocated for this copy, so that each return below frees it.
            std::unique_ptr<CopyStep> step(static_cast<CopyStep*>(data));
            GError* error = nullptr;
            // The result is collected even if the dialog has gone, because an error it yields has
            // to be freed here.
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
}

// Ends the share as done with the given target.
void GtkShareDialog::complete(const char* activityType)
{
    end(std::string(activityType), true, std::nullopt);
}

// Ends the share as not completed but still names the target, so the controller can tell a failed
// attempt from a cancellation, which has neither target nor error.
void GtkShareDialog::fail(const char* activityType, std::string message)
{
    end(std::string(activityType), false, Error(errorDomain, 1, std::move(message)));
}

void GtkShareDialog::cancel()
{
    end(std::nullopt, false, std::nullopt);
}

// The one way out that reports a result: it tells the controller, closes the windows and then
// calls the closed handler. Calls after the first are ignored, such as a mail program finishing
// after the user has cancelled.
void GtkShareDialog::end(std::optional<std::string> activityType, bool completed, std::optional<Error> error)
{
    if (ended_) {
        return;
    }
    // Set before anything else is called, because finishing the controller or destroying the
    // window may lead back here.
    ended_ = true;
    // The dismissal and the closed handler both drop the platform's reference to this dialog.
    auto self = shared_from_this();
    // With the controller gone there is no one to report to, but the windows are still closed and
    // the handler still runs.
    if (auto controller = controller_.lock()) {
        controller->finish(std::move(activityType), completed, std::move(error));
    }
    close();
    // Called last, when the windows are gone and the outcome is reported, so the handler may drop
    // its reference; self keeps the object alive until this method returns.
    if (closed_) {
        closed_(*this);
    }
}

}  // namespace vek
