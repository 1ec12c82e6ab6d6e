/*
 * Builds the shell's WebKitGTK views and the web context they share. The factory makes that
 * context on its first call, setting up website data folders, the app scheme, the web process
 * extension and, if asked, automation. Each call then makes a view that ties a WebKitPage to the
 * transport carrying the bridge's answers, and may reload the page when its web root changes.
 * Callers attach the bridge before loading the application, because a message that arrives without
 * one is dropped.
 */
#include "Runtime/WebView/Gtk/WebKitWebView.h"

#include "Platform/GLib/GObjectHolder.h"
#include "Runtime/Bridge.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/WebView/Gtk/AppSchemeHandler.h"
#include "Runtime/WebView/Gtk/AppWindow.h"
#include "Runtime/WebView/Gtk/PageTransport.h"
#include "Runtime/WebView/Gtk/WebExtensionFolder.h"
#include "Runtime/WebView/Gtk/WebProcess/PageChannel.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"
#include "Runtime/WebView/Gtk/WebRootWatcher.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vek {
namespace {

// The web context every view of one factory shares: one URI scheme
// registration, one website data store, one automation session.
class WebContext {
public:
    WebContext(const InstanceConfiguration& config, bool automation)
    {
        // Website data (local storage, caches) lives in the app's library
        // folder, below --data-root when one is given.
        const std::filesystem::path library =
            config.dataRoot ? *config.dataRoot / "Library"
                            : std::filesystem::path(g_get_user_data_dir()) / config.appId / "Library";
        // With a data root of /tmp/d this is /tmp/d/Library/WebKit, and the application id plays
        // no part. Without one, the id keeps applications apart below the user's data folder.
        const std::string data = (library / "WebKit").string();
        const std::string cache = (library / "WebKit" / "Caches").string();
        GObjectHolder<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        // The context takes its own reference to the manager, so the holder may drop this one when
        // the constructor ends.
        context_ = webkit_web_context_new_with_website_data_manager(manager.get());
        registerAppScheme(context_);
        loadWebExtension(config);
        if (automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(automationStarted), this);
        }
    }

    ~WebContext()
    {
        // The context is reference counted and may outlive this object, while its
        // automation-started handler holds a bare pointer to it.
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }

    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    [[nodiscard]] WebKitWebContext* context() const noexcept { return context_; }

    // The view an automation session gets: the latest one made.
    void setAutomatedPage(std::weak_ptr<WebKitPage> page) { automatedPage_ = std::move(page); }

private:
    // Before the first page: the web process reads both when it starts.
    void loadWebExtension(const InstanceConfiguration& config)
    {
        // Any non-empty value turns the extension off, even "0"; a variable set to nothing counts
        // as unset.
        if (const char* off = std::getenv("VEKSHELL_NO_WEB_EXTENSION"); off != nullptr && *off != '\0') {
            logLine("bridge: VEKSHELL_NO_WEB_EXTENSION is set; calls and answers go as script messages and "
                    "evaluated scripts");
            return;
        }
        auto folder = webExtensionFolder();
        // A missing module is no failure: extensionAttached then stays false, and the views work
        // without it.
        if (!folder) {
            logLine(std::string("bridge: the web process extension (") + webExtensionModule +
                    ") is not installed beside the shell; calls and answers go as script messages and "
                    "evaluated scripts");
            return;
        }
        webkit_web_context_set_web_extensions_directory(context_, folder->c_str());
        // The same choice that WebKitPage's constructor makes for appOrigin_. Change both
        // together, or the web process is told of another origin than the one the page checks its
        // URI against.
        const std::string origin = config.devUrl.value_or(WebKitPage::origin);
        webkit_web_context_set_web_extensions_initialization_user_data(
            context_, g_variant_new(pagechannel::initializationFormat, origin.c_str()));
    }

    static void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
    {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "vekshell");
        webkit_application_info_set_version(info, VEKSHELL_VERSION_MAJOR, VEKSHELL_VERSION_MINOR,
                                            VEKSHELL_VERSION_PATCH);
        webkit_automation_session_set_application_info(session, info);
        // The session holds its own reference to the info by now.
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(createWebView), self);
    }

    static WebKitWebView* createWebView(WebKitAutomationSession*, gpointer self)
    {
        // Only a weak reference is kept, so automation does not prolong a page's life; once the
        // page is gone the session gets null instead of a view. The pointer returned is borrowed
        // from the page.
        auto page = static_cast<WebContext*>(self)->automatedPage_.lock();
        return page ? page->view() : nullptr;
    }

    WebKitWebContext* context_ = nullptr;
    std::weak_ptr<WebKitPage> automatedPage_;
};

// One view with what serves it. The order of the members matters: page_ is built from context_,
// and transport_ from page_. Destruction runs the other way, so the watcher goes first and the
// shared context is let go last.
class GtkWebView final : public WebView {
public:
    GtkWebView(std::shared_ptr<WebContext> context, const InstanceConfiguration& config, bool automation)
        : context_(std::move(context)),
          page_(WebKitPage::create(context_->context(), config, automation)),
          transport_(std::make_shared<PageTransport>(page_, page_->extensionAttached(), page_->answerFiles()))
    {
        // Replaces the page of any earlier view: with two views made, an automation session is
        // handed the second.
        context_->setAutomatedPage(page_);
        applyWindowSettings(GTK_WIDGET(page_->view()), config);
        // With a dev server the page does not come from the web root, so a change there is no
        // reason to reload it.
        if (config.watch && !config.devUrl) {
            // Held weakly, so that the watcher's callback does not keep the page alive.
            std::weak_ptr<WebKitPage> page = page_;
            watcher_ = std::make_unique<WebRootWatcher>(config.webRoot, [page] {
                if (auto shown = page.lock()) {
                    logLine("a file of the web root changed; reloading");
                    shown->reload();
                }
            });
        }
    }

    std::shared_ptr<BridgeTransport> transport() override { return transport_; }
    void attachBridge(std::weak_ptr<Bridge> bridge) override { page_->attachBridge(std::move(bridge)); }
    void loadApplication() override { page_->loadApplication(); }
    [[nodiscard]] void* nativeHandle() const override { return page_->view(); }

private:
    std::shared_ptr<WebContext> context_;
    std::shared_ptr<WebKitPage> page_;
    std::shared_ptr<PageTransport> transport_;
    std::unique_ptr<WebRootWatcher> watcher_;
};

}  // namespace

WebViewFactory makeWebKitWebViewFactory(bool automation)
{
    // A shared slot rather than a plain pointer: copies of the factory all see the context that
    // the first call puts there.
    auto context = std::make_shared<std::shared_ptr<WebContext>>();
    return [automation, context](const InstanceConfiguration& config) -> std::unique_ptr<WebView> {
        // The first configuration decides the context's data folders and the origin told to the
        // extension. Later calls reuse that context, and their configurations reach only their own
        // views.
        if (!*context) {
            *context = std::make_shared<WebContext>(config, automation);
        }
        return std::make_unique<GtkWebView>(*context, config, automation);
    };
}

}  // namespace vek
