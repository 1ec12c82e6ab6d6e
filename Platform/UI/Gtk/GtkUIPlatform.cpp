#include "Platform/UI/Gtk/GtkUIPlatform.h"

#include "Platform/Foundation/URL.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Platform/UI/Gtk/GtkShareDialog.h"
#include "Platform/UI/UIActivityViewController.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UI/UIOpenURLContext.h"
#include "Platform/UI/UISceneSession.h"
#include "Platform/UI/UIView.h"
#include "Platform/UI/UIViewController.h"
#include "Platform/UI/UIWindow.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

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

// The application action through which a second shell hands its URLs to the
// running one; its parameter is the URLs' text ("as").
constexpr const char* openURLsAction = "open-urls";

// Text from outside (the command line, another process) as it may go into a
// log line: bytes outside printable ASCII as \xHH.
std::string printable(std::string_view text)
{
    std::string out;
    for (char character : text) {
        const auto c = static_cast<unsigned char>(character);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += character;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

// The URL `text` spells; text that is no absolute URL is reported and dropped.
std::optional<URL> openedURL(const std::string& text)
{
    auto url = URL::fromString(text);
    if (!url || !url->scheme()) {
        std::fprintf(stderr, "vekshell: dropped \"%s\": not a URL\n", printable(text).c_str());
        return std::nullopt;
    }
    return url;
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
    GtkUIPlatform(std::string displayName, const SandboxLayout& layout, bool automation,
                  std::vector<std::string> openURLs)
        : displayName_(std::move(displayName)), applicationId_(gtkApplicationId(layout)), automation_(automation),
          pendingURLs_(std::move(openURLs))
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
        const int registered = registerApplication();
        if (registered >= 0) {
            // Not this shell's to run: another one took the URLs, or registration failed.
            app_.reset();
            application_ = nullptr;
            return registered;
        }
        g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<GtkUIPlatform*>(self)->activate();
                         }),
                         this);
        auto quit = +[](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_CONTINUE;
        };
        SourceId term(g_unix_signal_add(SIGTERM, quit, app_.get()));
        SourceId interrupt(g_unix_signal_add(SIGINT, quit, app_.get()));
        char* argv[] = {const_cast<char*>("vekshell"), nullptr};
        const int status = g_application_run(G_APPLICATION(app_.get()), 1, argv);
        term.reset();
        interrupt.reset();
        sheets_.clear();
        app_.reset();
        application_ = nullptr;
        scene_.reset();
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
        if (!app_) {
            std::fputs("vekshell: a window cannot be shown before the application runs\n", stderr);
            return;
        }
        GtkWidget* gtkWindow = gtk_application_window_new(app_.get());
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
        // Another controller: its view (loaded now if need be) in a window of
        // its own over the presenter's.
        auto* content = static_cast<GtkWidget*>(presented->view()->nativeHandle());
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
                const GObjectHolder<GtkWidget> kept(GTK_WIDGET(g_object_ref(child)));
                gtk_container_remove(GTK_CONTAINER(window), child);
            }
            gtk_widget_destroy(window);
        }
    }

private:
    // Makes the GtkApplication and registers it on the session bus. -1 when
    // this shell is the one to run; otherwise the status to end with: 0 once
    // the URLs went to the shell already running, 1 when registration failed.
    int registerApplication()
    {
        const char* id = applicationId_ ? applicationId_->c_str() : nullptr;
        // An automated window must be the process WebDriver started: it never
        // hands over, and runs alone when the name is taken.
        bool unique = id != nullptr;
        if (unique && automation_ && nameHasOwner(id)) {
            std::fprintf(stderr,
                         "vekshell: a shell of %s with this data root is running; this automated window receives "
                         "no URL openings\n",
                         id);
            unique = false;
        }
        app_.reset(gtk_application_new(id, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
        addOpenURLsAction();
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
            std::fprintf(stderr, "vekshell: cannot register the application: %s\n", error->message);
            g_error_free(error);
            return 1;
        }
        if (!g_application_get_is_remote(G_APPLICATION(app_.get()))) {
            return -1;
        }
        if (automation_) {
            std::fprintf(stderr, "vekshell: a shell of %s with this data root started at the same time\n", id);
            return 1;
        }
        handOver();
        return 0;
    }

    // Whether a process owns `name` on the session bus (false without a bus).
    static bool nameHasOwner(const char* name)
    {
        const GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus) {
            return false;
        }
        const GVariantHolder reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "NameHasOwner",
                                                               g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply.get(), "(b)", &owned);
        }
        return owned;
    }

    void addOpenURLsAction()
    {
        const GObjectHolder<GSimpleAction> action(g_simple_action_new(openURLsAction, G_VARIANT_TYPE_STRING_ARRAY));
        g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                             std::vector<std::string> texts;
                             GVariantIter iter;
                             g_variant_iter_init(&iter, parameter);
                             const char* text = nullptr;
                             while (g_variant_iter_next(&iter, "&s", &text)) {
                                 texts.emplace_back(text);
                             }
                             static_cast<GtkUIPlatform*>(self)->receiveURLs(std::move(texts));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(action.get()));
    }

    // In a second shell: the running one gets the URLs, then is activated
    // (it brings its window to the front).
    void handOver()
    {
        GApplication* app = G_APPLICATION(app_.get());
        GVariantBuilder texts;
        g_variant_builder_init(&texts, G_VARIANT_TYPE_STRING_ARRAY);
        std::size_t count = 0;
        for (const auto& text : pendingURLs_) {
            // Checked here too: only URLs (valid UTF-8, then) go on the bus.
            if (openedURL(text)) {
                g_variant_builder_add(&texts, "s", text.c_str());
                ++count;
            }
        }
        const GVariantHolder parameter(g_variant_ref_sink(g_variant_builder_end(&texts)));
        if (count > 0) {
            g_action_group_activate_action(G_ACTION_GROUP(app), openURLsAction, parameter.get());
            std::fprintf(stderr, "vekshell: %s is already running; %zu URL(s) handed to it\n",
                         g_application_get_application_id(app), count);
        } else {
            std::fprintf(stderr, "vekshell: %s is already running; its window is brought to the front\n",
                         g_application_get_application_id(app));
        }
        // On a remote instance the run activates the primary, sends what is
        // queued on the bus and leaves the bus, then returns at once.
        char* argv[] = {const_cast<char*>("vekshell"), nullptr};
        g_application_run(app, 1, argv);
    }

    void activate()
    {
        if (launched_) {
            presentWindow();
            return;
        }
        launched_ = true;
        application_->finishLaunching();
        scene_ = application_->connectSceneSession(UIWindowSceneSessionRoleApplication, UISceneKind::window);
        deliver(std::exchange(pendingURLs_, {}));
    }

    void receiveURLs(std::vector<std::string> texts)
    {
        if (!launched_) {
            pendingURLs_.insert(pendingURLs_.end(), texts.begin(), texts.end());
            return;
        }
        deliver(texts);
    }

    // One opening of the window scene with every well-formed URL of `texts`.
    void deliver(const std::vector<std::string>& texts)
    {
        if (texts.empty()) {
            return;
        }
        std::set<std::shared_ptr<UIOpenURLContext>> contexts;
        for (const auto& text : texts) {
            if (auto url = openedURL(text)) {
                contexts.insert(std::make_shared<UIOpenURLContext>(std::move(*url)));
            }
        }
        if (contexts.empty()) {
            return;
        }
        if (!scene_) {
            std::fputs("vekshell: no window scene to open URLs in\n", stderr);
            return;
        }
        application_->openURLContexts(scene_, std::move(contexts));
    }

    void presentWindow()
    {
        if (GtkWindow* window = gtk_application_get_active_window(app_.get())) {
            gtk_window_present(window);
        }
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
        return app_ ? gtk_application_get_active_window(app_.get()) : nullptr;
    }

    std::string displayName_;
    std::optional<std::string> applicationId_;
    bool automation_;
    // URLs not yet handed to the window scene: the command line's until it connects.
    std::vector<std::string> pendingURLs_;
    UIApplication* application_ = nullptr;
    GObjectHolder<GtkApplication> app_;
    std::shared_ptr<UIScene> scene_;
    bool launched_ = false;
    std::map<const UIViewController*, std::shared_ptr<GtkShareDialog>> sheets_;
    std::map<const UIViewController*, GtkWidget*> presented_;
};

}  // namespace

std::optional<std::string> gtkApplicationId(const SandboxLayout& layout)
{
    if (!g_application_id_is_valid(layout.applicationId.c_str())) {
        return std::nullopt;
    }
    if (!layout.dataRoot) {
        return layout.applicationId;
    }
    std::error_code error;
    const std::filesystem::path dataRoot(*layout.dataRoot);
    auto root = std::filesystem::weakly_canonical(dataRoot, error);
    if (error) {
        root = dataRoot.lexically_normal();
    }
    const GFreeHolder<gchar> digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, root.c_str(), -1));
    std::string id = layout.applicationId + ".r" + std::string(digest.get(), 12);
    if (!g_application_id_is_valid(id.c_str())) {
        return std::nullopt;
    }
    return id;
}

std::unique_ptr<UIPlatform> makeGtkUIPlatform(std::string displayName, const SandboxLayout& layout, bool automation,
                                              std::vector<std::string> openURLs)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<GtkUIPlatform>(std::move(displayName), layout, automation, std::move(openURLs));
}

}  // namespace vek
