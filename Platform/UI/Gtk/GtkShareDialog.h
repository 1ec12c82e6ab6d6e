#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/UI/Gtk/ShareContent.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vek {

class UIActivityViewController;

// The share sheet as a GTK dialog over a window. Its targets: copy to the
// clipboard, open with an application, e-mail through xdg-email, save a copy
// of the files. The chosen target's identifier (ShareTargets) goes back to
// the controller through `finish`; closing the dialog is "not completed";
// a target that fails gives an error.
//
// For tests and assistive tools every control has a widget name
// ("share-dialog", "share-target-copy", "share-target-open",
// "share-target-email", "share-target-save", "share-cancel") and an accessible
// name equal to its label; the buttons have mnemonics (Alt+C copy, Alt+O open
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
    GtkWidget* addTarget(GtkWidget* box, const char* name, const char* label, bool sensitive, GCallback activate);
    void setBusy(bool busy);

    void copyToClipboard();
    void openWith();
    void email();
    void saveCopy();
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
    bool ended_ = false;
};

}  // namespace vek
