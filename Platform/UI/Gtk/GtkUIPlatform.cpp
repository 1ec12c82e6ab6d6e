#include "Platform/UI/Gtk/GtkUIPlatform.h"

#include "Platform/UI/Gtk/GtkShareDialog.h"
#include "Platform/UI/UIActivityViewController.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UISceneSession.h"
#include "Platform/UI/UIView.h"
#include "Platform/UI/UIViewController.h"
#include "Platform/UI/UIWindow.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <map>

namespace vek {
namespace {

struct Sizing {
    std::weak_ptr<UIWindow> window;
    std::weak_ptr<UIView> view;
};

void followSize(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* sizing = static_cast<Sizing*>(data);
    const CGRect bounds{{0, 0}, {double(allocation->width), double(allocation->height)}};
    if (auto window = sizing->window.lock()) {
        window->setBounds(bounds);
    }
    if (auto view = sizing->view.lock()) {
        view->setBounds(bounds);
    }
}

GtkWidget* widgetOf(const UIViewController& controller)
{
    if (!controller.isViewLoaded()) {
        return nullptr;
    }
    auto view = const_cast<UIViewController&>(controller).view();
    return static_cast<GtkWidget*>(view->nativeHandle());
}

class GtkUIPlatform final : public UIPlatform {
public:
    explicit GtkUIPlatform(const InstanceConfiguration& config)
        : displayName_(config.displayName), appId_(config.appId)
    {
    }

    ~GtkUIPlatform() override
    {
        sheets_.clear();
        for (auto& [controller, window] : presented_) {
            gtk_widget_destroy(window);
        }
    }

    int run(UIApplication& application) override
    {
        application_ = &application;
        // Several shells (and test runs) may run side by side.
        const char* id = g_application_id_is_valid(appId_.c_str()) ? appId_.c_str() : nullptr;
        app_ = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
        g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<GtkUIPlatform*>(self)->activate();
                         }),
                         this);
        auto quit = +[](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_CONTINUE;
        };
        const guint term = g_unix_signal_add(SIGTERM, quit, app_);
        const guint interrupt = g_unix_signal_add(SIGINT, quit, app_);
        char* argv[] = {const_cast<char*>("vekshell"), nullptr};
        const int status = g_application_run(G_APPLICATION(app_), 1, argv);
        g_source_remove(term);
        g_source_remove(interrupt);
        sheets_.clear();
        g_object_unref(app_);
        app_ = nullptr;
        application_ = nullptr;
        return status;
    }

    [[nodiscard]] UIUserInterfaceIdiom idiom() const override { return UIUserInterfaceIdiom::pad; }

    void makeKeyAndVisible(UIWindow& window) override
    {
        auto* existing = static_cast<GtkWidget*>(window.nativeHandle());
        if (existing != nullptr) {
            gtk_window_present(GTK_WINDOW(existing));
            return;
        }
        if (app_ == nullptr) {
            std::fputs("vekshell: a window cannot be shown before the application runs\n", stderr);
            return;
        }
        GtkWidget* gtkWindow = gtk_application_window_new(app_);
        gtk_widget_set_name(gtkWindow, "vekshell-window");
        gtk_window_set_title(GTK_WINDOW(gtkWindow), displayName_.c_str());
        const CGRect bounds = window.bounds();
        gtk_window_set_default_size(GTK_WINDOW(gtkWindow), static_cast<int>(bounds.size.width),
                                    static_cast<int>(bounds.size.height));
        window.setNativeHandle(gtkWindow);

        auto root = window.rootViewController();
        GtkWidget* content = root ? widgetOf(*root) : nullptr;
        if (content == nullptr) {
            content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        }
        if (gtk_widget_get_parent(content) == nullptr) {
            gtk_container_add(GTK_CONTAINER(gtkWindow), content);
        }
        // The view's bounds follow the window's size.
        g_signal_connect_data(content, "size-allocate", G_CALLBACK(followSize),
                              new Sizing{window.weak_from_this(), root ? root->view() : nullptr},
                              [](gpointer data, GClosure*) { delete static_cast<Sizing*>(data); }, GConnectFlags(0));
        // When GTK destroys the window (closed by the user), the model's
        // window forgets its handle.
        g_signal_connect_data(
            gtkWindow, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                if (auto w = static_cast<std::weak_ptr<UIWindow>*>(data)->lock()) {
                    w->setNativeHandle(nullptr);
                }
            }),
            new std::weak_ptr<UIWindow>(window.weak_from_this()),
            [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<UIWindow>*>(data); }, GConnectFlags(0));
        gtk_widget_show_all(gtkWindow);
        gtk_window_present(GTK_WINDOW(gtkWindow));
    }

    void present(UIViewController& presenter, const std::shared_ptr<UIViewController>& presented,
                 bool animated) override
    {
        (void)animated;
        GtkWindow* parent = windowFor(presenter);
        if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented)) {
            auto dialog = std::make_shared<GtkShareDialog>(sheet, parent, [this](GtkShareDialog& ended) {
                std::erase_if(sheets_, [&](const auto& entry) { return entry.second.get() == &ended; });
            });
            sheets_.emplace(sheet.get(), dialog);
            dialog->show();
            return;
        }
        // Another controller: its view in a window of its own over the presenter's.
        GtkWidget* content = widgetOf(*presented);
        if (content == nullptr) {
            content = static_cast<GtkWidget*>(presented->view()->nativeHandle());
        }
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
        if (parent != nullptr) {
            gtk_window_set_transient_for(GTK_WINDOW(window), parent);
        }
        if (content != nullptr && gtk_widget_get_parent(content) == nullptr) {
            gtk_container_add(GTK_CONTAINER(window), content);
        }
        gtk_widget_show_all(window);
        presented_.emplace(presented.get(), window);
    }

    void dismiss(const std::shared_ptr<UIViewController>& presented, bool animated) override
    {
        (void)animated;
        if (auto it = sheets_.find(presented.get()); it != sheets_.end()) {
            auto dialog = std::move(it->second);
            sheets_.erase(it);
            dialog->close();
            // Taken away without a choice (not by the sheet itself): the
            // share still ends, as not completed. A finished sheet ignores it.
            if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented)) {
                sheet->finish(std::nullopt, false, std::nullopt);
            }
            return;
        }
        if (auto it = presented_.find(presented.get()); it != presented_.end()) {
            GtkWidget* window = it->second;
            presented_.erase(it);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
            if (child != nullptr) {
                // The view outlives its window; it belongs to its controller.
                g_object_ref(child);
                gtk_container_remove(GTK_CONTAINER(window), child);
                g_object_unref(child);
            }
            gtk_widget_destroy(window);
        }
    }

private:
    void activate()
    {
        if (launched_) {
            return;
        }
        launched_ = true;
        application_->finishLaunching();
        application_->connectSceneSession(UIWindowSceneSessionRoleApplication, UISceneKind::window);
    }

    // The window a controller's view is in; for a controller without one, the
    // window of the controller it was presented from, else the active window.
    GtkWindow* windowFor(const UIViewController& controller) const
    {
        for (auto c = const_cast<UIViewController&>(controller).shared_from_this(); c; c = c->presentingViewController()) {
            if (auto it = presented_.find(c.get()); it != presented_.end()) {
                return GTK_WINDOW(it->second);
            }
            if (GtkWidget* widget = widgetOf(*c)) {
                GtkWidget* top = gtk_widget_get_toplevel(widget);
                if (GTK_IS_WINDOW(top)) {
                    return GTK_WINDOW(top);
                }
            }
        }
        return app_ != nullptr ? gtk_application_get_active_window(app_) : nullptr;
    }

    std::string displayName_;
    std::string appId_;
    UIApplication* application_ = nullptr;
    GtkApplication* app_ = nullptr;
    bool launched_ = false;
    std::map<const UIViewController*, std::shared_ptr<GtkShareDialog>> sheets_;
    std::map<const UIViewController*, GtkWidget*> presented_;
};

}  // namespace

std::unique_ptr<UIPlatform> makeGtkUIPlatform(const InstanceConfiguration& config, bool automation)
{
    (void)automation;
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<GtkUIPlatform>(config);
}

}  // namespace vek
