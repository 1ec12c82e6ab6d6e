// How fast a large answer crosses from native code into the page, and a large
// call from the page into native code, over each path WebKitGTK offers; and
// the same through the shell's own bridge. Needs a display (webview.sh runs
// it under a private Xvfb).
//
//   webview_transfer [--mb N] [--runs R] [--only round-trips|large]
//
// --only measures through the bridge's page alone, and there only the two
// small round trips, or only the large answer and call (for a profiler, or
// quick turns between two builds).
//
// Prints one line per measurement, "sample NAME UNIT VALUE"; webview.py
// runs it and reports the figures (min/median/max) and the goals.
//
// Native -> page, an answer object {"type":"result",...,"data":{"data":S}}
// with S an N MB Base64-like string, from the moment its JSON text exists
// until the page holds it as an object:
//   reply-object   reply of a message handler registered with reply (a JS value made from the JSON)
//   reply-string   the same, replying with the JSON text, parsed by the page
//   scheme-fetch   the page fetches a custom-scheme URL whose body is the JSON text, then parses it
//   evaluate       evaluating "receive(<JSON>)": the literal is parsed by the JS engine
// Page -> native, a call {"options":{"data":S}} from the page until native
// code holds its text:
//   post-message   a script message (a string)
//   scheme-post    a POST to the custom scheme, read with webkit_uri_scheme_request_get_http_body
// Through the shell's bridge (the paths it takes for large messages):
//   bridge-answer  Bench.payload() resolving {data: S}, measured in the page
//   bridge-call    Bench.upload({data: S}) resolving {length}, measured in the page
//   bridge-getUri  a Filesystem.getUri() round trip, one sample per call
//   message-round-trip  in the same page, the calls taken two by two in turns
//                  with getUri's: a script message answered by an evaluated call
//                  (both timed where the messages arrive: see RoundTrips)
//   bridge-answer-NKiB, bridge-call-NKiB  the same at N KiB, averaged over a batch
// The bridge runs twice: with its web process extension (bridge-*), and
// without it (script-bridge-*: script messages, POSTs and evaluated answers).
#include "FilesystemPlugin/FilesystemPlugin.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/FileManager.h"
#include "Runtime/Bridge.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/Plugin.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"
#include "Runtime/WebView/Gtk/WebKitWebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* rawPage = R"(<!DOCTYPE html><meta charset="utf-8"><title>raw</title><script>
'use strict';
const ack = (what) => window.webkit.messageHandlers.ack.postMessage(JSON.stringify(what));
function check(answer) { return answer.data.data.length; }
window.receive = (answer) => ack({length: check(answer)});
window.pullObject = async () => ack({length: check(await window.webkit.messageHandlers.reply.postMessage('object'))});
window.pullString = async () =>
    ack({length: check(JSON.parse(await window.webkit.messageHandlers.reply.postMessage('string')))});
window.fetchAnswer = async () => {
    const text = await (await fetch('bench://b/answer')).text();
    ack({length: check(JSON.parse(text))});
};
const payload = (mb) => 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.repeat(mb * 16384);
let message = '';
window.prepare = (mb) => { message = JSON.stringify({secret: 's', id: 'u.1', plugin: 'Bench', method: 'upload',
                                                    options: {data: payload(mb)}}); ack({length: message.length}); };
let started = 0;
window.received = () => ack({ms: performance.now() - started});
window.sendMessage = () => { started = performance.now(); window.webkit.messageHandlers.upload.postMessage(message); };
window.sendPost = async () => {
    started = performance.now();
    await fetch('bench://b/upload', {method: 'POST', body: message});
    ack({ms: performance.now() - started});
};
</script>)";

const char* bridgePage = R"(<!DOCTYPE html><meta charset="utf-8"><title>bridge</title><script>
'use strict';
const text = (kb) => 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.repeat(kb * 16);
// The raw round trip: a script message to the bench's own handler, answered
// by evaluating benchPong().
let pong = null;
window.benchPong = () => pong();
// `only`: '' for every figure, 'round-trips' or 'large' for those alone.
window.runBridge = async (mb, runs, tripPairs, only) => {
    const data = text(mb * 1024);
    const answer = [], call = [], sizes = {};
    // performance.now() is coarse: each figure is the mean over a batch.
    const batch = async (count, f) => {
        const t = performance.now();
        for (let i = 0; i < count; ++i) await f();
        return (performance.now() - t) * 1000 / count;
    };
    for (const kb of only === '' ? [1, 16, 64, 256, 4096] : []) {
        const piece = text(kb);
        const count = kb <= 256 ? 40 : 4;
        const times = {answer: [], call: []};
        for (let i = 0; i < 7; ++i) {
            times.answer.push(await batch(count, () => VekShell.plugins.Bench.payload({kb})));
            times.call.push(await batch(count, () => VekShell.plugins.Bench.upload({data: piece})));
        }
        sizes[kb] = times;
    }
    // getUri and the raw round trip two calls each in turn, so that both see
    // the same page and the same moments of the machine; the shell times them.
    const getUriOnce = () => VekShell.plugins.Filesystem.getUri({path: 'a.txt', directory: 'DATA'});
    const pingOnce = () => new Promise((resolve) => {
        pong = resolve;
        window.webkit.messageHandlers.benchPing.postMessage('ping');
    });
    if (only !== 'large') {
        window.webkit.messageHandlers.benchRoundTrips.postMessage('start');
        for (let i = 0; i < tripPairs; ++i) {
            await getUriOnce();
            await getUriOnce();
            await pingOnce();
            await pingOnce();
        }
        window.webkit.messageHandlers.benchRoundTrips.postMessage('stop');
    }
    for (let i = 0; i < (only === 'round-trips' ? 0 : runs); ++i) {
        let t = performance.now();
        const result = await VekShell.plugins.Bench.payload({mb});
        answer.push(performance.now() - t);
        if (result.data.length !== data.length) throw new Error('short answer');
        t = performance.now();
        const length = (await VekShell.plugins.Bench.upload({data})).length;
        call.push(performance.now() - t);
        if (length !== data.length) throw new Error('short call');
    }
    await VekShell.plugins.Bench.report({answer, call, sizes});
};
</script>)";

std::string payloadString(int mb, std::size_t bytes = 0)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Doubled in place, without zeroing it first, in huge pages where the
    // kernel gives them, as readFile makes its text: the plugin's share of an
    // answer stays small beside the transfer.
    const std::size_t size = bytes != 0 ? bytes : static_cast<std::size_t>(mb) << 20;
    std::string data;
    data.resize_and_overwrite(size, [&](char* out, std::size_t n) {
        vek::detail::adviseHugePages(out, n);
        std::memcpy(out, alphabet.data(), std::min(n, alphabet.size()));
        for (std::size_t filled = alphabet.size(); filled < n; filled *= 2) {
            std::memcpy(out + filled, out, std::min(filled, n - filled));
        }
        return n;
    });
    return data;
}

// The main loop, driven step by step.
void iterateUntil(const bool& done)
{
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

struct Raw {
    WebKitWebView* view = nullptr;
    std::string answer;  // the JSON text of the current answer
    std::string lastAck;
    bool acked = false;
    std::size_t uploaded = 0;
    Clock::time_point received;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void respond(WebKitURISchemeRequest* request, std::string body, const char* type)
{
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serveRaw(WebKitURISchemeRequest* request, gpointer data)
{
    auto* raw = static_cast<Raw*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/answer") {
        respond(request, raw->answer, "application/json");
    } else if (path == "/upload") {
        std::string body;
        if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
            std::vector<char> buffer(1 << 20);
            for (gssize got; (got = g_input_stream_read(in, buffer.data(), buffer.size(), nullptr, nullptr)) > 0;) {
                body.append(buffer.data(), static_cast<std::size_t>(got));
            }
            g_object_unref(in);
        }
        raw->uploaded = body.size();
        respond(request, "{}", "application/json");
    } else {
        respond(request, rawPage, "text/html");
    }
}

void evaluate(WebKitWebView* view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string runScriptAndWait(Raw& raw, const std::string& script)
{
    raw.acked = false;
    evaluate(raw.view, script);
    iterateUntil(raw.acked);
    return raw.lastAck;
}

void report(const char* path, const std::vector<double>& runs, const char* unit = "ms")
{
    for (double value : runs) {
        std::printf("sample %s %s %.3f\n", path, unit, value);
    }
    std::fflush(stdout);
}

// Pairs of getUri calls, and as many of raw round trips.
constexpr int tripPairs = 2000;

void measureRaw(int mb, int runs)
{
    Raw raw;
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "bench", serveRaw, &raw, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                "bench");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ack",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                         auto* r = static_cast<Raw*>(data);
                         char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                         r->lastAck = text;
                         g_free(text);
                         r->acked = true;
                     }),
                     &raw);
    g_signal_connect(content, "script-message-received::upload",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                         auto* r = static_cast<Raw*>(data);
                         char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                         r->uploaded = std::strlen(text);
                         g_free(text);
                         evaluate(r->view, "received()");
                     }),
                     &raw);
    g_signal_connect(content, "script-message-with-reply-received::reply",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* r = static_cast<Raw*>(data);
                         char* kind = jsc_value_to_string(value);
                         JSCContext* jsc = jsc_value_get_context(value);
                         JSCValue* answer = std::strcmp(kind, "object") == 0
                                                ? jsc_value_new_from_json(jsc, r->answer.c_str())
                                                : jsc_value_new_string(jsc, r->answer.c_str());
                         g_free(kind);
                         webkit_script_message_reply_return_value(reply, answer);
                         g_object_unref(answer);
                         return TRUE;
                     }),
                     &raw);
    webkit_user_content_manager_register_script_message_handler(content, "ack");
    webkit_user_content_manager_register_script_message_handler(content, "upload");
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", nullptr);
    raw.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(raw.view));
    gtk_widget_show_all(window);

    bool loaded = false;
    g_signal_connect(raw.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             *static_cast<bool*>(done) = true;
                         }
                     }),
                     &loaded);
    webkit_web_view_load_uri(raw.view, "bench://b/index.html");
    iterateUntil(loaded);

    raw.answer = R"({"type":"result","id":"b.1","success":true,"keepAlive":false,"data":{"data":")" +
                 payloadString(mb) + "\"}}";
    const std::string expected = "{\"length\":" + std::to_string(static_cast<std::size_t>(mb) << 20) + "}";

    struct Path {
        const char* name;
        std::function<std::string()> run;
    };
    const Path paths[] = {
        {"reply-object", [&] { return runScriptAndWait(raw, "pullObject()"); }},
        {"reply-string", [&] { return runScriptAndWait(raw, "pullString()"); }},
        {"scheme-fetch", [&] { return runScriptAndWait(raw, "fetchAnswer()"); }},
        {"evaluate", [&] { return runScriptAndWait(raw, "receive(" + raw.answer + ")"); }},
    };
    for (const Path& path : paths) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            const std::string got = path.run();
            times.push_back(ms(Clock::now() - start));
            if (got != expected) {
                std::fprintf(stderr, "%s: the page saw %s\n", path.name, got.c_str());
                std::exit(1);
            }
        }
        report(path.name, times);
    }

    runScriptAndWait(raw, "prepare(" + std::to_string(mb) + ")");
    const char* calls[][2] = {{"post-message", "sendMessage()"}, {"scheme-post", "sendPost()"}};
    for (const auto& [name, script] : calls) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            raw.uploaded = 0;
            const std::string got = runScriptAndWait(raw, script);
            times.push_back(std::strtod(got.c_str() + std::strlen("{\"ms\":"), nullptr));
            if (raw.uploaded < (static_cast<std::size_t>(mb) << 20)) {
                std::fprintf(stderr, "%s: native code got %zu bytes\n", name, raw.uploaded);
                std::exit(1);
            }
        }
        report(name, times);
    }
    gtk_widget_destroy(window);
    g_object_unref(content);
    g_object_unref(context);
}

// The raw round trip measured beside the bridge's: "message-round-trip" for
// the bridge with its extension, the goals' limit.
std::string roundTripName(const std::string& prefix)
{
    return prefix == "bridge" ? "message-round-trip" : prefix + "-message-round-trip";
}

class BenchPlugin final : public vek::Plugin {
public:
    BenchPlugin(bool& done, std::string prefix)
        : Plugin(vek::PluginIdentity{"BenchPlugin", "Bench",
                                     {vek::PluginMethod("payload", "promise"), vek::PluginMethod("upload", "promise"),
                                      vek::PluginMethod("report", "promise")}})
    {
        exportMethod("payload", [](const vek::PluginCallPtr& call) {
            vek::JSObject answer;
            const auto kb = call->getInt("kb");
            answer.emplace("data", kb ? payloadString(0, static_cast<std::size_t>(*kb) << 10)
                                      : payloadString(static_cast<int>(call->getInt("mb").value_or(1))));
            call->resolve(std::move(answer));
        });
        exportMethod("upload", [](const vek::PluginCallPtr& call) {
            call->resolve(vek::JSObject{{"length", static_cast<long long>(call->getString("data").value_or("").size())}});
        });
        exportMethod("report", [&done, prefix](const vek::PluginCallPtr& call) {
            call->resolve();
            auto object = call->options();
            vek::DispatchQueue::main().async([object, &done, prefix] {
                const auto numbers = [](const vek::JSValue& list) {
                    std::vector<double> times;
                    for (const auto& value : *list.asArray()) {
                        times.push_back(*value.asNumber());
                    }
                    return times;
                };
                for (const char* key : {"answer", "call"}) {
                    report((prefix + "-" + key).c_str(), numbers(object.at(key)));
                }
                // Smallest first (the object's keys are in text order).
                std::vector<std::pair<long, const vek::JSObject*>> sizes;
                for (const auto& [kb, times] : *object.at("sizes").asObject()) {
                    sizes.emplace_back(std::stol(kb), times.asObject());
                }
                std::sort(sizes.begin(), sizes.end());
                for (const auto& [kb, times] : sizes) {
                    for (const char* key : {"answer", "call"}) {
                        const std::string name = prefix + "-" + key + "-" + std::to_string(kb) + "KiB";
                        report(name.c_str(), numbers(times->at(key)), "us");
                    }
                }
                done = true;
            });
        });
    }

};

// The page's small round trips, timed where their script messages arrive:
// from one message to the next of the same kind, which the page sent as soon
// as the first was answered, is one round trip as the page sees it (its own
// clock is too coarse, 1 ms, for one call). The page takes two calls of each
// kind in turn, so that both kinds see the machine alike: its speed moves
// within a few milliseconds, far more than the round trips differ.
struct RoundTrips {
    static constexpr const char* handler = "benchRoundTrips";

    bool recording = false;
    std::vector<std::pair<GQuark, Clock::time_point>> arrivals;

    // Connected after every other handler of the page's messages: each
    // arrival is taken once its handler has run, for both kinds alike.
    void connect(WebKitUserContentManager* content)
    {
        g_signal_connect(content, "script-message-received",
                         G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer data) {
                             auto* self = static_cast<RoundTrips*>(data);
                             const GQuark kind = g_signal_get_invocation_hint(manager)->detail;
                             if (self->recording && kind != g_quark_from_static_string(handler)) {
                                 self->arrivals.emplace_back(kind, Clock::now());
                             }
                         }),
                         this);
        g_signal_connect(content, (std::string("script-message-received::") + handler).c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                             char* what = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                             static_cast<RoundTrips*>(data)->recording = std::strcmp(what, "start") == 0;
                             g_free(what);
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(content, handler);
    }

    // The round trips of messages to `kind`, in microseconds: the second of
    // every two arrivals of that kind in a row.
    [[nodiscard]] std::vector<double> of(const char* kind) const
    {
        const GQuark wanted = g_quark_from_string(kind);
        std::vector<double> times;
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            const bool pairEnds = arrivals[i].first == arrivals[i - 1].first &&
                                  (i == 1 || arrivals[i - 2].first != arrivals[i - 1].first);
            if (pairEnds && arrivals[i].first == wanted) {
                times.push_back(std::chrono::duration<double, std::micro>(arrivals[i].second - arrivals[i - 1].second)
                                    .count());
            }
        }
        return times;
    }
};

// Through the shell's bridge; `prefix` names its figures.
void measureBridge(int mb, int runs, const std::string& prefix, const std::string& only)
{
    const auto root = std::filesystem::temp_directory_path() / ("vekshell-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "www");
    std::ofstream(root / "www" / "index.html") << bridgePage;
    vek::InstanceConfiguration config;
    config.webRoot = root / "www";
    config.dataRoot = root / "data";
    auto factory = vek::makeWebKitWebViewFactory(false);
    auto webView = factory(config);
    auto bridge = vek::Bridge::create(config, webView->transport());
    bool done = false;
    bridge->registerPlugin(std::make_shared<BenchPlugin>(done, prefix));
    vek::FileManager::configureDefault(vek::SandboxLayout{config.appId, config.dataRoot->string()});
    if (!vek::FileManager::defaultManager()->createStandardDirectories()) {
        std::fputs("webview_transfer: cannot make the sandbox folders\n", stderr);
        std::exit(1);
    }
    bridge->registerPlugin(std::make_shared<vek::FilesystemPlugin>());
    webView->attachBridge(bridge);
    auto* view = static_cast<GtkWidget*>(webView->nativeHandle());
    // The raw round trip, in the bridge's own page: a script message answered
    // by an evaluated call, as the bridge's answers are without the extension.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(content, "script-message-received::benchPing",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                         evaluate(static_cast<WebKitWebView*>(data), "benchPong()");
                     }),
                     view);
    webkit_user_content_manager_register_script_message_handler(content, "benchPing");
    RoundTrips roundTrips;
    roundTrips.connect(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             *static_cast<bool*>(flag) = true;
                         }
                     }),
                     &loaded);
    webView->loadApplication();
    iterateUntil(loaded);
    const std::string script = "runBridge(" + std::to_string(mb) + ", " + std::to_string(runs) + ", " +
                               std::to_string(tripPairs) + ", '" + only + "').catch((e) => console.log(e))";
    evaluate(WEBKIT_WEB_VIEW(view), script);
    iterateUntil(done);
    if (only != "large") {
        report((prefix + "-getUri").c_str(), roundTrips.of(vek::WebKitPage::handlerName), "us");
        report(roundTripName(prefix).c_str(), roundTrips.of("benchPing"), "us");
    }
    g_signal_handlers_disconnect_by_data(view, &loaded);
    g_signal_handlers_disconnect_by_data(content, view);
    g_signal_handlers_disconnect_by_data(content, &roundTrips);
    webkit_user_content_manager_unregister_script_message_handler(content, "benchPing");
    webkit_user_content_manager_unregister_script_message_handler(content, RoundTrips::handler);
    gtk_widget_destroy(window);
    std::filesystem::remove_all(root);
}

}  // namespace

int main(int argc, char** argv)
{
    int mb = 64;
    int runs = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--only") == 0) {
            only = argv[++i];
            if (only != "round-trips" && only != "large") {
                std::fputs("webview_transfer: --only takes round-trips or large\n", stderr);
                return 2;
            }
        } else if (i + 1 < argc && std::strcmp(argv[i], "--mb") == 0) {
            mb = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("webview_transfer: needs a display (run bench/webview/webview.sh)\n", stderr);
        return 2;
    }
    if (only.empty()) {
        measureRaw(mb, runs);
    }
    measureBridge(mb, runs, "bridge", only);
    // The same without the web process extension: script messages and evaluated answers.
    setenv("VEKSHELL_NO_WEB_EXTENSION", "1", 1);
    measureBridge(mb, runs, "script-bridge", only);
    return 0;
}
