// The shell's extension in WebKit's web process. In the top frame of an app
// page it gives the bridge client a transport for large messages that skips
// the script message handler and evaluated answers: a call goes to the window
// as a user message, its long strings in a sealed memory file; an answer
// arrives the same way and becomes JavaScript values here, in the process
// that holds the page, without a script being compiled for it or its long
// strings being parsed as JSON.
//
// The bridge client finds `window.__vekshellTransport` at document start,
// takes it and removes it:
//   send(text, name, value, name, value, ...)  a call's JSON text, and its long
//                                                strings as members of "options"
//   attach(receive)  from now on answers are handed to
//                    receive(answer, name, value, name, value, ...), each long
//                    string of the answer's "data" a string, or a Uint8Array
//                    of bytes that are not UTF-8 for the client to decode
// Frames other than the top one, and pages not of the app's origin, get no
// transport.
#include "Platform/GLib/RepeatingTimeout.h"
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"
#include "Runtime/WebView/Gtk/WebProcess/PageChannel.h"

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vek {
namespace {

constexpr const char* transportName = "__vekshellTransport";
constexpr const char* stateKey = "vekshell-page-state";

// What the extension knows for the life of the web process.
struct Extension {
    WebKitWebExtension* extension = nullptr;
    std::string appOrigin;
};

// The answer function of the app page a web page shows; none until its
// client attaches, and none again when a new document replaces it. The
// memory file of the last answer stays mapped for the next ones, until the
// page has had none for a while.
struct PageState {
    JSCValue* receive = nullptr;
    KeptMapping answers;
    gint64 lastAnswer = 0;
    RepeatingTimeout answersTimer;

    PageState() = default;
    PageState(const PageState&) = delete;
    PageState& operator=(const PageState&) = delete;
    ~PageState() { clear(); }

    void clear()
    {
        if (receive != nullptr) {
            g_object_unref(receive);
            receive = nullptr;
        }
        answers.clear();
    }

    // An answer came in a memory file.
    void answeredInMemory()
    {
        lastAnswer = g_get_monotonic_time();
        answersTimer.startUnlessRunning(pagechannel::keptAnswerFileSeconds, [this] {
            const gint64 idle = gint64{pagechannel::keptAnswerFileSeconds} * G_USEC_PER_SEC;
            if (g_get_monotonic_time() - lastAnswer < idle) {
                return true;
            }
            answers.clear();
            return false;
        });
    }
};

// What a transport function needs to find its page again; the page may be
// gone before the function is collected.
struct FunctionData {
    const Extension* extension;
    guint64 pageId;
};

PageState* stateOf(WebKitWebPage* page)
{
    auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), stateKey));
    if (state == nullptr) {
        state = new PageState;
        g_object_set_data_full(G_OBJECT(page), stateKey, state,
                               [](gpointer held) { delete static_cast<PageState*>(held); });
    }
    return state;
}

bool isAppUri(const Extension& extension, const char* uri)
{
    const std::string prefix = extension.appOrigin + "/";
    return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

// The page a transport function belongs to, while it still shows the app.
WebKitWebPage* appPage(const FunctionData& data)
{
    WebKitWebPage* page = webkit_web_extension_get_page(data.extension->extension, data.pageId);
    if (page == nullptr || !isAppUri(*data.extension, webkit_web_page_get_uri(page))) {
        return nullptr;
    }
    return page;
}

void throwError(JSCContext* context, const std::string& message)
{
    jsc_context_throw(context, message.c_str());
}

std::string stringOf(JSCValue* value)
{
    GFreeHolder<char> text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

void send(GPtrArray* arguments, FunctionData* data)
{
    JSCContext* context = jsc_context_get_current();
    if (arguments->len < 1 || arguments->len % 2 != 1) {
        throwError(context, "send(text, [name, value]...) takes a text and pairs");
        return;
    }
    WebKitWebPage* page = appPage(*data);
    if (page == nullptr) {
        throwError(context, "the page is no longer the application's");
        return;
    }
    // Handed to the message as the engine wrote it.
    GFreeHolder<char> json(jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(arguments, 0))));
    std::vector<std::string> names;
    std::vector<GBytes*> texts;
    std::vector<LongString> strings;
    for (guint i = 1; i + 1 < arguments->len; i += 2) {
        names.push_back(stringOf(static_cast<JSCValue*>(g_ptr_array_index(arguments, i))));
        // UTF-8, as the JSON text is: the window reads both alike.
        texts.push_back(jsc_value_to_string_as_bytes(static_cast<JSCValue*>(g_ptr_array_index(arguments, i + 1))));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(texts[i], &size));
        strings.push_back(LongString{names[i], std::string_view(bytes == nullptr ? "" : bytes, size)});
    }
    auto packed = packMessage(std::move(json), strings);
    for (GBytes* bytes : texts) {
        g_bytes_unref(bytes);
    }
    if (!packed) {
        throwError(context, "the call cannot be handed to the shell: " + packed.error());
        return;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        pagechannel::callMessage, packed->parameters.get(), packed->descriptors.get());
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void attach(JSCValue* receive, FunctionData* data)
{
    WebKitWebPage* page = appPage(*data);
    if (page == nullptr || !jsc_value_is_function(receive)) {
        return;
    }
    PageState* state = stateOf(page);
    state->clear();
    state->receive = JSC_VALUE(g_object_ref(receive));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(pagechannel::attachedMessage, nullptr),
                                         nullptr, nullptr, nullptr);
}

JSCValue* transportFunction(JSCContext* context, const char* name, GCallback callback, const FunctionData& data,
                            bool variadic)
{
    auto* held = new FunctionData(data);
    const GDestroyNotify destroy = [](gpointer p) { delete static_cast<FunctionData*>(p); };
    if (variadic) {
        return jsc_value_new_function_variadic(context, name, callback, held, destroy, G_TYPE_NONE);
    }
    return jsc_value_new_function(context, name, callback, held, destroy, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer self)
{
    const auto* extension = static_cast<const Extension*>(self);
    if (world != webkit_script_world_get_default() || !webkit_frame_is_main_frame(frame)) {
        return;
    }
    // A new document: the answers of the one before have nowhere to go.
    stateOf(page)->clear();
    if (!isAppUri(*extension, webkit_frame_get_uri(frame))) {
        return;
    }
    GObjectHolder<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    const FunctionData data{extension, webkit_web_page_get_id(page)};
    GObjectHolder<JSCValue> transport(jsc_value_new_object(context.get(), nullptr, nullptr));
    GObjectHolder<JSCValue> sender(transportFunction(context.get(), "send", G_CALLBACK(send), data, true));
    GObjectHolder<JSCValue> attacher(transportFunction(context.get(), "attach", G_CALLBACK(attach), data, false));
    jsc_value_object_set_property(transport.get(), "send", sender.get());
    jsc_value_object_set_property(transport.get(), "attach", attacher.get());
    GObjectHolder<JSCValue> global(jsc_context_get_global_object(context.get()));
    // Configurable, so that the client can take it off the window.
    jsc_value_object_define_property_data(global.get(), transportName, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          transport.get());
}

double stringLength(JSCValue* string)
{
    GObjectHolder<JSCValue> length(jsc_value_object_get_property(string, "length"));
    return length == nullptr ? 0 : jsc_value_to_double(length.get());
}

void deliverAnswer(WebKitWebPage* page, WebKitUserMessage* message)
{
    PageState* state = stateOf(page);
    if (state->receive == nullptr) {
        return;
    }
    auto unpacked = unpackMessage(webkit_user_message_get_parameters(message),
                                  webkit_user_message_get_fd_list(message), &state->answers,
                                  pagechannel::keptAnswerFileSize);
    if (!unpacked) {
        g_warning("vekshell: an answer could not be read: %s", unpacked.error().c_str());
        return;
    }
    if (unpacked->memory) {
        state->answeredInMemory();
    }
    JSCContext* context = jsc_value_get_context(state->receive);
    GObjectHolder<JSCValue> answer(jsc_value_new_from_json(context, unpacked->json.data()));
    if (answer == nullptr || !jsc_value_is_object(answer.get())) {
        jsc_context_clear_exception(context);
        return;
    }
    // receive(answer, name, value, ...): each long string made here from
    // the memory file, in one pass (measured faster than any decoding in the
    // page). The engine makes nothing of bytes that are not UTF-8: those go
    // to the client as a Uint8Array of the page's own heap, and its decoder
    // replaces each ill-formed part as the JSON writer would.
    std::vector<GObjectHolder<JSCValue>> arguments;
    arguments.emplace_back(JSC_VALUE(g_object_ref(answer.get())));
    for (const auto& [name, text] : unpacked->strings) {
        arguments.emplace_back(jsc_value_new_string(context, name.c_str()));
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        GObjectHolder<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes));
        g_bytes_unref(bytes);
        if (text.empty() || stringLength(value.get()) != 0) {
            arguments.push_back(std::move(value));
            continue;
        }
        GObjectHolder<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, text.size()));
        gsize length = 0;
        void* target = jsc_value_typed_array_get_data(array.get(), &length);
        if (target == nullptr || length != text.size()) {
            g_warning("vekshell: no room in the page for an answer of %zu bytes", text.size());
            return;
        }
        std::memcpy(target, text.data(), length);
        arguments.push_back(std::move(array));
    }
    std::vector<JSCValue*> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments) {
        values.push_back(argument.get());
    }
    GObjectHolder<JSCValue> ignored(
        jsc_value_function_callv(state->receive, static_cast<guint>(values.size()), values.data()));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("vekshell: the page's client failed on an answer: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
}

gboolean userMessageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (std::string_view(webkit_user_message_get_name(message)) != pagechannel::answerMessage) {
        return FALSE;
    }
    deliverAnswer(page, message);
    // The page's strings are made: the window may write another answer into
    // the memory file.
    if (webkit_user_message_get_fd_list(message) != nullptr) {
        webkit_user_message_send_reply(message, webkit_user_message_new(pagechannel::answerReadMessage, nullptr));
    }
    return TRUE;
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(userMessageReceived), nullptr);
}

}  // namespace
}  // namespace vek

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData)
{
    auto* self = new vek::Extension;
    self->extension = extension;
    auto* data = const_cast<GVariant*>(userData);
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE(vek::pagechannel::initializationFormat))) {
        const char* origin = nullptr;
        g_variant_get(data, "(&s)", &origin);
        self->appOrigin = origin;
    }
    // Without an origin the extension serves no page.
    if (self->appOrigin.empty()) {
        delete self;
        return;
    }
    g_object_set_data_full(G_OBJECT(extension), "vekshell-extension", self,
                           [](gpointer p) { delete static_cast<vek::Extension*>(p); });
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(vek::windowObjectCleared), self);
    g_signal_connect(extension, "page-created", G_CALLBACK(vek::pageCreated), nullptr);
}
