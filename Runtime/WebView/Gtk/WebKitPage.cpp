#include "Runtime/WebView/Gtk/WebKitPage.h"

#include "Platform/Foundation/UnwrittenText.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Runtime/Bridge.h"
#include "Runtime/CallMessage.h"
#include "Runtime/WebView/Gtk/BridgeScript.h"
#include "Runtime/WebView/Gtk/PageMessages.h"
#include "Runtime/WebView/Gtk/WebProcess/PageChannel.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vek {
namespace {

constexpr const char* pageKey = "vekshell-page";

}  // namespace

void logLine(std::string_view line)
{
    std::string text = "vekshell: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::shared_ptr<WebKitPage> WebKitPage::create(WebKitWebContext* context, const InstanceConfiguration& config,
                                               bool automation)
{
    std::shared_ptr<WebKitPage> page(new WebKitPage(config));
    page->connect(context, automation);
    return page;
}

WebKitPage::WebKitPage(const InstanceConfiguration& config)
    : webRoot_(config.webRoot),
      appOrigin_(config.devUrl.value_or(origin)),
      postsLargeCalls_(!config.devUrl),
      logsConsole_(config.inspect || config.verbose),
      developerExtras_(config.inspect),
      opensInspector_(config.inspect && config.inspectOpen)
{
}

std::shared_ptr<WebKitPage> WebKitPage::fromView(WebKitWebView* view)
{
    auto* weak = static_cast<std::weak_ptr<WebKitPage>*>(g_object_get_data(G_OBJECT(view), pageKey));
    return weak == nullptr ? nullptr : weak->lock();
}

void WebKitPage::connect(WebKitWebContext* context, bool automation)
{
    content_ = webkit_user_content_manager_new();
    GObjectHolder<WebKitSettings> settings(webkit_settings_new());
    // A page restored from the back-forward cache would keep a secret that is
    // no longer valid; every load runs the bridge afresh.
    g_object_set(settings.get(), "enable-page-cache", FALSE, "enable-developer-extras",
                 automation || developerExtras_ ? TRUE : FALSE,
                 "enable-write-console-messages-to-stdout", automation ? TRUE : FALSE, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                         "settings", settings.get(), "is-controlled-by-automation", automation ? TRUE : FALSE,
                                         nullptr));
    g_object_ref_sink(view_);
    g_object_set_data_full(G_OBJECT(view_), pageKey, new std::weak_ptr<WebKitPage>(weak_from_this()),
                           [](gpointer data) { delete static_cast<std::weak_ptr<WebKitPage>*>(data); });

    g_signal_connect(content_, "script-message-received::vekshell",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                         JSCValue* value = webkit_javascript_result_get_js_value(result);
                         if (!jsc_value_is_string(value)) {
                             logLine("bridge: refused a script message that is not a string");
                             return;
                         }
                         GFreeHolder<char> text(jsc_value_to_string(value));
                         static_cast<WebKitPage*>(self)->receiveMessage(text.get(), "script message");
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content_, handlerName);
    if (logsConsole_) {
        g_signal_connect(content_, "script-message-received::vekshellConsole",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                             JSCValue* value = webkit_javascript_result_get_js_value(result);
                             if (jsc_value_is_string(value)) {
                                 GFreeHolder<char> text(jsc_value_to_string(value));
                                 static_cast<WebKitPage*>(self)->logConsoleMessage(text.get());
                             }
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content_, consoleHandlerName);
    }

    g_signal_connect(view_, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                         return static_cast<WebKitPage*>(self)->receiveUserMessage(message) ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         static_cast<WebKitPage*>(self)->loadChanged(event);
                     }),
                     this);
    // window.close() in the page, or a WebDriver session closing its
    // browsing context: the window goes, and with the last one the shell.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                         GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
                         if (GTK_IS_WINDOW(top)) {
                             gtk_widget_destroy(top);
                         }
                     }),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) -> gboolean {
                         // The earlier page stays: its secret stays valid.
                         static_cast<WebKitPage*>(self)->pendingSecret_.clear();
                         return FALSE;
                     }),
                     this);
}

WebKitPage::~WebKitPage()
{
    if (content_ != nullptr) {
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler(content_, handlerName);
        if (logsConsole_) {
            webkit_user_content_manager_unregister_script_message_handler(content_, consoleHandlerName);
        }
        g_object_unref(content_);
    }
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_set_data(G_OBJECT(view_), pageKey, nullptr);
        g_object_unref(view_);
    }
}

void WebKitPage::loadApplication()
{
    const std::string start = appOrigin_ + "/";
    webkit_web_view_load_uri(view_, start.c_str());
}

void WebKitPage::reload()
{
    webkit_web_view_reload(view_);
}

void WebKitPage::logConsoleMessage(std::string_view json) const
{
    if (auto line = consoleLogLine(json); !line.empty()) {
        logLine(line);
    }
}

void WebKitPage::loadChanged(WebKitLoadEvent event)
{
    if (event == WEBKIT_LOAD_STARTED) {
        // Until the new page's client says otherwise, answers are evaluated.
        extensionAttached_->store(false, std::memory_order_release);
        // The new page may have a web process of its own: files the old one
        // could still write into are not handed to it.
        answerFiles_->clear();
        // The user script must hold the new secret before the new document
        // exists; the update reaches the web process ahead of the response.
        pendingSecret_ = randomToken();
        installBridgeScript();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        if (!pendingSecret_.empty()) {
            secret_ = std::move(pendingSecret_);
            pendingSecret_.clear();
        }
        if (auto bridge = bridge_.lock()) {
            bridge->resetListeners();
        }
    } else if (event == WEBKIT_LOAD_FINISHED && opensInspector_ && !inspectorOpened_) {
        inspectorOpened_ = true;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // WebKit docks the inspector in the window when it fits, else gives it
        // a window of its own; either way the log says it came up.
        g_signal_connect(inspector, "attach", G_CALLBACK(+[](WebKitWebInspector*, gpointer) -> gboolean {
                             logLine("web inspector open, docked in the window");
                             return FALSE;
                         }),
                         nullptr);
        g_signal_connect(inspector, "open-window", G_CALLBACK(+[](WebKitWebInspector*, gpointer) -> gboolean {
                             logLine("web inspector open in its own window");
                             return FALSE;
                         }),
                         nullptr);
        webkit_web_inspector_show(inspector);
    }
}

void WebKitPage::installBridgeScript()
{
    webkit_user_content_manager_remove_all_scripts(content_);
    BridgeScriptSettings settings;
    settings.secret = pendingSecret_;
    settings.loadId = randomToken().substr(0, 12);
    settings.handlerName = handlerName;
    settings.callURL = std::string(origin) + std::string(callPath);
    // From a dev server's origin a POST to the app scheme is cross-origin:
    // every call goes as a script message there.
    settings.postThreshold = postsLargeCalls_ ? postThreshold : std::numeric_limits<std::size_t>::max();
    settings.longStringSize = longStringSize;
    if (appOrigin_ != origin) {
        settings.requiredOrigin = appOrigin_;
    }
    std::vector<PluginTable> tables;
    if (auto bridge = bridge_.lock()) {
        tables = pluginTables(*bridge);
    }
    const std::string source = bridgeScriptSource(settings, tables);
    const std::string pattern = userScriptPattern(appOrigin_);
    const char* const allowList[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    if (logsConsole_) {
        // Every top-level page's console, the application's or not: it only reaches the log.
        const std::string console = consoleScriptSource(consoleHandlerName);
        WebKitUserScript* logger = webkit_user_script_new(console.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                          nullptr);
        webkit_user_content_manager_add_script(content_, logger);
        webkit_user_script_unref(logger);
    }
}

bool WebKitPage::receiveUserMessage(WebKitUserMessage* message)
{
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == pagechannel::attachedMessage) {
        if (showsApplication()) {
            extensionAttached_->store(true, std::memory_order_release);
            if (!extensionLogged_) {
                extensionLogged_ = true;
                logLine("bridge: large calls and answers go through the web process extension");
            }
        }
        return true;
    }
    if (name == pagechannel::callMessage) {
        receiveExtensionCall(message);
        return true;
    }
    return false;
}

void WebKitPage::receiveExtensionCall(WebKitUserMessage* message)
{
    auto unpacked = unpackMessage(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message));
    if (!unpacked) {
        logLine("bridge: refused a call from the web process extension: " + unpacked.error());
        return;
    }
    receiveMessage(unpacked->json, "call from the web process extension", unpacked->strings);
}

bool WebKitPage::receiveMessage(std::string_view text, std::string_view channel,
                                std::span<const std::pair<std::string, std::string_view>> longStrings)
{
    // Views of the secrets: nothing is copied per message.
    const std::string_view accepted[] = {secret_, pendingSecret_};
    auto opened = openPageCall(text, accepted);
    if (!opened) {
        logLine("bridge: refused a " + std::string(channel) + " (" + opened.error() +
                "): only the application's own page may call plugins");
        return false;
    }
    auto bridge = bridge_.lock();
    if (!bridge) {
        logLine("bridge: a message arrived before the bridge was attached; dropped");
        return true;
    }
    // The long strings join the call, so that each is copied once, out of
    // the memory file, into huge pages where the system gives them: they fault
    // in, and are freed when the call is done, many times faster.
    const auto dispatch = [&](CallMessage&& call) {
        for (const auto& [name, value] : longStrings) {
            std::string copy = unwrittenText(value.size());
            std::memcpy(copy.data(), value.data(), value.size());
            call.options[name] = std::move(copy);
        }
        bridge->dispatch(std::move(call));
    };
    if (auto* call = std::get_if<CallMessage>(&*opened)) {
        dispatch(std::move(*call));
        return true;
    }
    JSValue& message = std::get<JSValue>(*opened);
    if (longStrings.empty()) {
        // Moved: the call takes the message's strings and options without copying them.
        bridge->handleMessage(std::move(message));
        return true;
    }
    auto call = parseCallMessage(message);
    if (!call) {
        bridge->handleMessage(message);
        return true;
    }
    dispatch(std::move(*call));
    return true;
}

bool WebKitPage::showsApplication() const
{
    // The origin and a '/' after it, compared in place: strncmp stops at the
    // end of a shorter URI, whose NUL then differs from the '/'.
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && std::strncmp(uri, appOrigin_.data(), appOrigin_.size()) == 0 &&
           uri[appOrigin_.size()] == '/';
}

void WebKitPage::evaluate(const std::string& script)
{
    // Answers go only to the application's own page, never to a foreign page
    // the view might have been navigated to.
    if (!showsApplication()) {
        return;
    }
    // No source URI: WebKit would parse one into a URL for every answer, a
    // fifth of what the evaluate costs the window (bench/webview/instructions.py).
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebKitPage::sendToExtension(PackedMessage message, std::optional<MemoryFilePool::Lease> file)
{
    // An answer meant for the extension of a page that is gone belongs to
    // that page's calls: no page shown now made them.
    if (!showsApplication() || !extensionAttached_->load(std::memory_order_acquire)) {
        return;
    }
    WebKitUserMessage* user = webkit_user_message_new_with_fd_list(pagechannel::answerMessage,
                                                                   message.parameters.get(), message.descriptors.get());
    if (!file) {
        webkit_web_view_send_message_to_page(view_, user, nullptr, nullptr, nullptr);
        return;
    }
    // The extension replies once it has made the page's strings (it keeps
    // the file mapped, but reads it again only for a later answer), and
    // WebKit finishes the send with an error when its web process never will
    // (it is gone): either way the file may then take another answer.
    struct Sent {
        MemoryFilePool::Lease file;
        std::weak_ptr<WebKitPage> page;
    };
    webkit_web_view_send_message_to_page(
        view_, user, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
            WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (reply != nullptr) {
                g_object_unref(reply);
            }
            const std::weak_ptr<WebKitPage> page = sent->page;
            sent.reset();
            if (auto shown = page.lock()) {
                shown->dropIdleAnswerFilesLater();
            }
        },
        new Sent{std::move(*file), weak_from_this()});
}

void WebKitPage::dropIdleAnswerFilesLater()
{
    answerFilesTimer_.startUnlessRunning(pagechannel::keptAnswerFileSeconds, [files = answerFiles_] {
        const auto idle = std::chrono::seconds(pagechannel::keptAnswerFileSeconds);
        return files->dropUnusedSince(MemoryFilePool::Clock::now() - idle);
    });
}

}  // namespace vek
