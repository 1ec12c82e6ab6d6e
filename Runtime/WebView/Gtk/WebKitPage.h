#pragma once

#include "Platform/GLib/RepeatingTimeout.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/WebView/Gtk/MemoryFilePool.h"
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"
#include "Runtime/WebView/Gtk/WebRoot.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

class Bridge;

// One WebKit web view showing the application, with the state its bridge
// needs: the page's secret and the web root.
// Lives on the main queue; everything here runs there.
class WebKitPage final : public std::enable_shared_from_this<WebKitPage> {
public:
    // Calls longer than this many UTF-16 units are POSTed to callURL rather
    // than sent as a script message.
    static constexpr std::size_t postThreshold = 256 * 1024;
    // With the web process extension, strings at least this long (of a
    // call's options, of an answer's data) cross in shared memory beside the
    // message's JSON text, and a message with one, or whose text is as long,
    // goes through the extension; smaller ones take the script-message path,
    // as fast at those sizes (bench/webview).
    static constexpr std::size_t longStringSize = 64 * 1024;

    static constexpr const char* scheme = "vekshell";
    static constexpr const char* host = "app";
    static constexpr const char* origin = "vekshell://app";
    static constexpr const char* handlerName = "vekshell";
    // Where the console script sends the page's console messages and errors.
    static constexpr const char* consoleHandlerName = "vekshellConsole";
    // Paths below this prefix are the bridge's, never the web root's.
    static constexpr std::string_view reservedPath = "/.vekshell/";
    static constexpr std::string_view callPath = "/.vekshell/call";

    [[nodiscard]] static std::shared_ptr<WebKitPage> create(WebKitWebContext* context,
                                                            const InstanceConfiguration& config, bool automation);
    // The page showing `view`, or null.
    [[nodiscard]] static std::shared_ptr<WebKitPage> fromView(WebKitWebView* view);
    ~WebKitPage();

    WebKitPage(const WebKitPage&) = delete;
    WebKitPage& operator=(const WebKitPage&) = delete;

    [[nodiscard]] WebKitWebView* view() const noexcept { return view_; }
    [[nodiscard]] const WebRoot& webRoot() const noexcept { return webRoot_; }
    // The origin the application is loaded from, the only one whose pages
    // get the bridge: "vekshell://app", or the configuration's dev server.
    [[nodiscard]] const std::string& appOrigin() const noexcept { return appOrigin_; }

    void attachBridge(std::weak_ptr<Bridge> bridge) { bridge_ = std::move(bridge); }
    void loadApplication();
    // Loads the page shown again (a file of the web root changed).
    void reload();

    // A message from the page (a script message, a POSTed call or one from
    // the extension). Returns false when it was refused for want of this
    // page's secret. `longStrings` become members of the call's options.
    bool receiveMessage(std::string_view text, std::string_view channel,
                        std::span<const std::pair<std::string, std::string_view>> longStrings = {});

    // Runs an answer script in the page, when the page is the application's.
    void evaluate(const std::string& script);
    // Hands an answer to the web process extension, when the page shown is
    // the application's and its client still takes answers from there.
    // `file`, the memory file of its long strings, goes back to the pool
    // once the extension has read it.
    void sendToExtension(PackedMessage message, std::optional<MemoryFilePool::Lease> file);

    // Whether the client of the page shown took the extension's transport:
    // set when the extension says so, cleared when another page starts loading.
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> extensionAttached() const { return extensionAttached_; }
    // The memory files that carry long strings of answers to the page's web
    // process; emptied when a page starts loading.
    [[nodiscard]] std::shared_ptr<MemoryFilePool> answerFiles() const { return answerFiles_; }

private:
    WebKitPage(const InstanceConfiguration& config);

    void connect(WebKitWebContext* context, bool automation);
    void loadChanged(WebKitLoadEvent event);
    void installBridgeScript();
    bool receiveUserMessage(WebKitUserMessage* message);
    void receiveExtensionCall(WebKitUserMessage* message);
    void logConsoleMessage(std::string_view json) const;
    [[nodiscard]] bool showsApplication() const;
    // Closes, from the main loop, the free answer files that wait unused.
    void dropIdleAnswerFilesLater();

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebRoot webRoot_;
    std::string appOrigin_;
    // Whether calls may be POSTed to the app scheme: not from a dev server's
    // origin, for which that would be a cross-origin request.
    bool postsLargeCalls_ = true;
    bool logsConsole_ = false;
    bool developerExtras_ = false;
    bool opensInspector_ = false;
    bool inspectorOpened_ = false;
    std::weak_ptr<Bridge> bridge_;
    std::shared_ptr<std::atomic<bool>> extensionAttached_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<MemoryFilePool> answerFiles_ = MemoryFilePool::create();
    // Drops idle answer files while any wait.
    RepeatingTimeout answerFilesTimer_;
    // The log says once which transport the page's messages take.
    bool extensionLogged_ = false;
    // The committed page's secret, and the one of a page being loaded.
    std::string secret_;
    std::string pendingSecret_;
};

// One line of the shell's log (standard error).
void logLine(std::string_view line);

}  // namespace vek
