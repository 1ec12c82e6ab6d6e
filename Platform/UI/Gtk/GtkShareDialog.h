#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/UI/Gtk/ShareContent.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek {

class UIActivityViewController;

// The share sheet as a GTK dialog over a window: the subject, the shared
// items (files by name with their type's icon, links and texts as text) and
// the targets with their icons: copy to the clipboard, open with an
// application that opens every shared file (the first few of them also as a
// row of application icons), e-mail through xdg-email, save a copy of the files. The chosen target's identifier (ShareTargets) goes back to
// the controller through `finish`; closing the dialog is "not completed";
// a target that fails gives an error.
//
// For tests and assistive tools every control has a widget name
// ("share-dialog", "share-target-copy", "share-target-open",
// "share-target-email", "share-target-save", "share-cancel"; the chooser of
// "Open with" is "share-open-chooser", its rows "share-open-app"; the row of applications
// "share-suggested-apps") and an
// accessible name equal to its label; the buttons have mnemonics (Alt+C copy, Alt+O open
// with, Alt+E e-mail, Alt+S save a copy; Escape cancels).
class GtkShareDialog final : public std::enable_shared_from_this<GtkShareDialog> {
public:
    // Called once the dialog has ended (finished or closed from outside).
    using Closed = std::function<void(GtkShareDialog&)>;

    GtkShareDialog(const std::shared_ptr<UIActivityViewController>& controller, GtkWindow* parent, Closed closed);
    ~GtkShareDialog();

    GtkShareDialog(const GtkShareDialog&) = delete;
    GtkShareDialog& operator=(const GtkShareDialog&) = delete;

    void show();
    // Takes the dialog off the screen without reporting a choice.
    void close();

private:
    void build(GtkWindow* parent);
    GtkWidget* buildItems();
    // A row of the first applications "Open with" offers; none when none fits.
    GtkWidget* buildSuggestedApps();
    GtkWidget* addTarget(GtkWidget* box, const char* name, const char* icon, const char* label, bool sensitive,
                         GCallback activate);
    void setBusy(bool busy);

    void copyToClipboard();
    void openWith();
    // Launches the application of the chooser's row; ends the share.
    void launch(GAppInfo* app);
    void closeChooser();
    void email();
    void saveCopy();
    // Where "Save a copy" starts: the folder last saved into from this
    // window, else the user's Documents, else the home folder.
    [[nodiscard]] std::string saveFolder() const;
    void rememberSaveFolder(const std::string& folder);
    // Copies the files of a save one after another, without blocking the window.
    void copyNextFile(std::shared_ptr<void> copies, std::size_t index);

    // Report the outcome to the controller, which dismisses the sheet: a
    // target that worked, a target that failed, no choice.
    void complete(const char* activityType);
    void fail(const char* activityType, std::string message);
    void cancel();
    // The first outcome ends the dialog; later ones do nothing.
    void end(std::optional<std::string> activityType, bool completed, std::optional<Error> error);

    std::weak_ptr<UIActivityViewController> controller_;
    ShareContent content_;
    Closed closed_;
    GtkWidget* dialog_ = nullptr;
    GtkWidget* targets_ = nullptr;
    GtkWidget* chooser_ = nullptr;
    // The content type of each of content_.files, by name.
    std::vector<std::string> fileTypes_;
    bool ended_ = false;
};

}  // namespace vek
