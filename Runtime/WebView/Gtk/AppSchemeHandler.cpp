/*
 * Answers the requests that pages make on the application's own URI scheme. handleRequest finds
 * the page from the requesting view and checks the host, then sends the path either to the
 * bridge's reserved paths or to a file of the web root. Short answers go through finish and
 * respond, which wrap a string in a memory stream; files are handed to WebKit as an open stream.
 * Each branch finishes its request exactly once, and a refusal is an HTTP status with a short
 * text.
 */
#include "Runtime/WebView/Gtk/AppSchemeHandler.h"

#include "Platform/GLib/GObjectHolder.h"
#include "Runtime/WebView/Gtk/WebKitPage.h"

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace vek {
namespace {

// The page reads the type from the headers too (fetch()'s Response.headers).
void setHeaders(WebKitURISchemeResponse* response, const char* contentType, const char* cacheControl)
{
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", contentType);
    soup_message_headers_append(headers, "Cache-Control", cacheControl);
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
}

// Answers with `body`, handed to WebKit without a copy.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::unique_ptr<std::string> body,
             const char* contentType)
{
    // The string must stay on the heap while WebKit reads it. The GBytes owns it from here, and
    // its free function deletes the string when the last reference goes, which may be long after
    // this function returns.
    auto* heap = body.release();
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, heap);
    const gsize size = g_bytes_get_size(bytes);
    GObjectHolder<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // Drops only this function's reference; the stream holds its own and keeps the body alive.
    g_bytes_unref(bytes);
    GObjectHolder<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), contentType);
    // Answers made here belong to one request, so they must not be stored. Files use "no-cache"
    // instead, which allows a stored copy but requires it to be checked again before use.
    setHeaders(response.get(), contentType, "no-store");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            const char* contentType = "text/plain; charset=utf-8")
{
    respond(request, status, reason, std::make_unique<std::string>(std::move(body)), contentType);
}

// Returns an empty string when the request has no body. The holder releases the stream that the
// request gave.
std::string readBody(WebKitURISchemeRequest* request)
{
    std::string body;
    GObjectHolder<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
        return body;
    }
    // The body of a fetch() is held in memory by the UI process; reading it
    // here does not wait on the page.
    char buffer[64 * 1024];
    for (;;) {
        const gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(got));
    }
    return body;
}

void serveBridgePath(WebKitURISchemeRequest* request, WebKitPage& page, std::string_view path)
{
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request without a method counts as GET, and so gets 405 on the call path.
    const std::string_view verb = method == nullptr ? "GET" : method;
    if (path == WebKitPage::callPath) {
        if (verb != "POST") {
            finish(request, 405, "Method Not Allowed", "POST a call here\n");
            return;
        }
        // The page learns here only whether receiveMessage accepted the text: true gives 200 with
        // an empty object, false gives 403. The outcome of the call is not part of this response.
        if (page.receiveMessage(readBody(request), "POSTed call")) {
            finish(request, 200, "OK", "{}", "application/json");
        } else {
            finish(request, 403, "Forbidden", "refused\n");
        }
        return;
    }
    finish(request, 404, "Not Found", "not found\n");
}

void serveFile(WebKitURISchemeRequest* request, const WebKitPage& page, std::string_view path)
{
    auto file = page.webRoot().resolve(path);
    if (!file) {
        // Each refusal answers and returns, so `file` holds a value after the switch. A new
        // Refusal value needs its own case here, or the code below would read a file that is not
        // there.
        switch (file.error()) {
        case WebRoot::Refusal::invalid:
            finish(request, 400, "Bad Request", "bad path\n");
            return;
        case WebRoot::Refusal::outside:
            logLine("scheme: refused a path outside the web root: " + std::string(path));
            finish(request, 403, "Forbidden", "outside the web root\n");
            return;
        case WebRoot::Refusal::notFound:
            finish(request, 404, "Not Found", "not found\n");
            return;
        }
    }
    GObjectHolder<GFile> gfile(g_file_new_for_path(file->path.c_str()));
    GError* error = nullptr;
    GObjectHolder<GFileInputStream> stream(g_file_read(gfile.get(), nullptr, &error));
    // The path was resolved, but the file can still be unreadable or have gone since; the page
    // sees the same 404 as for a missing file.
    if (!stream) {
        g_error_free(error);
        finish(request, 404, "Not Found", "not found\n");
        return;
    }
    // The error_code overload keeps a failed size query from throwing into WebKit's C code. The
    // length is then given as -1, which means unknown, and the stream is still served.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file->path, sizeError);
    GObjectHolder<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(G_INPUT_STREAM(stream.get()), sizeError ? -1 : static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file->mimeType.c_str());
    setHeaders(response.get(), file->mimeType.c_str(), "no-cache");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void handleRequest(WebKitURISchemeRequest* request, gpointer)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto page = view == nullptr ? nullptr : WebKitPage::fromView(view);
    // The flag keeps percent-escapes in the path, so WebRoot::resolve receives it still encoded.
    // Text that does not parse gives null and ends in the 404 below.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const char* host = uri == nullptr ? nullptr : g_uri_get_host(uri);
    if (page == nullptr || host == nullptr || std::string_view(host) != WebKitPage::host) {
        if (uri != nullptr) {
            g_uri_unref(uri);
        }
        finish(request, 404, "Not Found", "not found\n");
        return;
    }
    // Copied before the URI is released, because g_uri_get_path points into it.
    const std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    // The reserved prefix is tested first, so a file of the web root below it is never served.
    if (path.starts_with(WebKitPage::reservedPath)) {
        serveBridgePath(request, *page, path);
    } else {
        // An address with a host and no path, such as the scheme followed by just the host, asks
        // for the root.
        serveFile(request, *page, path.empty() ? "/" : path);
    }
}

}  // namespace

// The handler gets no user data: the page is looked up for each request, so one registration
// serves the views of the whole context.
void registerAppScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, WebKitPage::scheme, handleRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that the page is a secure context; CORS-enabled, so that
    // the page's fetch() may reach its own scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, WebKitPage::scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, WebKitPage::scheme);
}

}  // namespace vek
