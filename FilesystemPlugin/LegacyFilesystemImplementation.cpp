/*
 * Fetches a URL into a sandbox directory and settles the plugin call with the place of the file.
 * downloadFile checks the path and options, builds the request and starts a task; completeDownload
 * runs when that task ends and moves the temporary file into position. The two share one
 * DownloadContext, which keeps the call, file manager, configuration and path alive in between. An
 * error returned from downloadFile leaves the call open for the caller to reject, while a plain
 * return means it is settled or will be by the completion. Cookies go out from the jar of the
 * call's configuration and come back into the same one.
 */
#include "FilesystemPlugin/LegacyFilesystemImplementation.h"

#include "FilesystemPlugin/ProgressDelegate.h"
#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/RandomBytes.h"
#include "Platform/Foundation/StringEncoding.h"
#include "Platform/Foundation/URLSession/URLError.h"
#include "Platform/Foundation/URLSession/URLSession.h"
#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"
#include "Runtime/BridgeProtocol.h"
#include "Runtime/Http/CookieStore.h"
#include "Runtime/Http/HttpRequestBuilder.h"
#include "vekshell/Plugin.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

#include <cerrno>

namespace vek {
namespace {

// Rejection code in completeDownload for a transfer error, a status outside 200 to 299, a parent
// folder that cannot be made and a failed final move. Its other rejections carry a message only.
constexpr const char* downloadCode = "DOWNLOAD";
// Ten minutes; used when the call gives neither connectTimeout nor readTimeout.
constexpr double defaultTimeoutMilliseconds = 600000;

// Characters RFC 3986 allows in a query stay; every other byte is escaped.
constexpr PercentEncodingAllowedSet urlQueryAllowed("-._~!$&'()*+,;=:@/?");

// Decodes %HH escapes; none when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text)
{
    auto decoded = percentDecodeStrictly(text);
    // An escape can be well formed and still decode to something that is not text: "%FF" gives a
    // single byte that is not UTF-8. That counts as not decodable, and normalizeURLString then
    // leaves the address alone.
    if (!decoded || !isValidUTF8(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// Escapes what a query cannot hold as it is; none when the text is not UTF-8.
std::optional<std::string> addingQueryPercentEncoding(std::string_view text)
{
    if (!isValidUTF8(text)) {
        return std::nullopt;
    }
    // The percent sign is not in the allowed set, so text that is already escaped would be escaped
    // twice: "%20" would become "%2520". Callers have to rule that out first.
    return percentEncode(text, urlQueryAllowed);
}

// This method's own mapping of "directory": it knows only these two names.
SearchPathDirectory baseDirectory(std::string_view directory)
{
    if (directory == "CACHE") {
        return SearchPathDirectory::caches;
    }
    if (directory == "LIBRARY") {
        return SearchPathDirectory::library;
    }
    // The comparison is exact, so any other name, the default "DOCUMENTS" and a lower-case "cache"
    // included, ends up in the documents directory.
    return SearchPathDirectory::document;
}

// Derived from baseDirectory instead of comparing the names again, so the directory that the path
// check uses cannot drift from the one the file is placed in.
VEKFILEDirectoryType directoryType(std::string_view directory)
{
    switch (baseDirectory(directory)) {
    case SearchPathDirectory::caches:
        return VEKFILEDirectoryType::cache;
    case SearchPathDirectory::library:
        return VEKFILEDirectoryType::library;
    case SearchPathDirectory::document:
        break;
    }
    return VEKFILEDirectoryType::document;
}

// "path" as a relative path: runs of slashes, leading ones included, become one.
std::string relativePath(std::string_view path)
{
    std::string out;
    for (char c : path) {
        // A slash is skipped when nothing has been written yet or the last character written is a
        // slash. "//a///b/" becomes "a/b/": the leading slashes vanish altogether and a single
        // trailing one stays.
        if (c == '/' && (out.empty() || out.back() == '/')) {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Takes the first directory the file manager lists. Both callers treat an empty result as an
// invalid file path.
std::optional<URL> baseDirectoryURL(const FileManager& fileManager, std::string_view directory)
{
    auto urls = fileManager.urls(baseDirectory(directory), SearchPathDomainMask::user);
    if (urls.empty()) {
        return std::nullopt;
    }
    return urls.front();
}

std::string describe(const Error& error)
{
    return error.domain() + " " + std::to_string(error.code()) + " \"" + error.localizedDescription() + "\"";
}

void writeLog(const LegacyFilesystemImplementation::DownloadContext& context, const std::string& line)
{
    // The log is optional, and calling an empty std::function would throw.
    if (context.log) {
        context.log(line);
    }
}

// A name beside `destination` for a folder set aside while a download takes its place.
std::optional<URL> setAsideURL(const URL& destination)
{
    // Without random digits there is no name to use; completeDownload reports that as a failed
    // move.
    auto random = randomHexDigits(6);
    if (!random) {
        return std::nullopt;
    }
    // Staying in the same parent keeps the move a plain rename within one folder. A folder
    // "photos" becomes "photos.replaced-" followed by random hex digits.
    return destination.deletingLastPathComponent().appendingPathComponent(destination.lastPathComponent() + ".replaced-"
                                                                          + *random);
}

}  // namespace

// A null manager is stored as it is; downloadFile picks the default one at the time of each call.
LegacyFilesystemImplementation::LegacyFilesystemImplementation(std::shared_ptr<const FileManager> fileManager)
    : fileManager_(std::move(fileManager))
{
}

std::expected<std::string, Error> LegacyFilesystemImplementation::normalizeURLString(std::string_view url)
{
    auto decoded = removingPercentEncoding(url);
    // Text that decoding changes must hold escapes. "a b" decodes to itself and goes on to become
    // "a%20b", while "a%20b" decodes to "a b", differs, and is sent untouched. Text that mixes
    // both, such as "a b%20c", also counts as escaped and keeps its raw space.
    if (!decoded || *decoded != url) {
        return std::string(url);  // already escaped (or not decodable): sent as given
    }
    auto encoded = addingQueryPercentEncoding(url);
    if (!encoded) {
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    return *encoded;
}

ProgressEmitter LegacyFilesystemImplementation::progressEmitter(std::shared_ptr<Plugin> plugin, std::string url)
{
    // Owns both the plugin and the address, because it is called from the transfer long after the
    // handler that made it has returned.
    return [plugin = std::move(plugin), url = std::move(url)](std::int64_t bytes, std::int64_t contentLength) {
        plugin->notifyListeners("progress", JSObject{{"url", url}, {"bytes", bytes}, {"contentLength", contentLength}},
                                false);
    };
}

DownloadLog LegacyFilesystemImplementation::bridgeLog(const std::shared_ptr<BridgeProtocol>& bridge)
{
    // Held weakly so that a long transfer does not keep the bridge alive; each line locks it anew.
    return [weak = std::weak_ptr<BridgeProtocol>(bridge)](std::string_view line) {
        if (auto b = weak.lock()) {
            b->log(line);
        }
    };
}

std::expected<void, Error> LegacyFilesystemImplementation::downloadFile(const PluginCallPtr& call,
                                                                        ProgressEmitter emitter,
                                                                        std::optional<InstanceConfiguration> config,
                                                                        DownloadLog log) const
{
    auto fileManager = fileManager_ ? fileManager_ : FileManager::defaultManager();
    const std::string directory = call->getString("directory").value_or("DOCUMENTS");
    const auto path = call->getString("path");
    if (!path) {
        // The call is settled at this point, so the return is a plain success: an error would make
        // the caller reject it a second time.
        call->reject("Invalid file path");
        return {};
    }
    // "path" comes from the page: it must stay inside its base directory, with the
    // containment rule of every other file method, and name something below it.
    const auto checked =
        VEKFILEManager(fileManager).getFileURL(*path, VEKFILESearchPath::directory(directoryType(directory)));
    const auto base = baseDirectoryURL(*fileManager, directory);
    // The order matters, as both optionals have to be known to hold a value before they are
    // dereferenced. The last test refuses a path that leads back to the base directory itself, for
    // instance through "a/..", since the download would otherwise try to take the place of the
    // whole folder. Both sides go through resolvePhysicalPath so that they are compared in the
    // same form.
    if (!checked || !base
        || resolvePhysicalPath(checked->standardizedFileURL().path()) == resolvePhysicalPath(base->path())) {
        call->reject("Invalid file path");
        return {};
    }

    const auto url = call->getString("url");
    if (!url) {
        // The call is left open here, unlike for a bad path above: the caller rejects it with this
        // error's description.
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    const std::string method = call->getString("method").value_or("GET");
    const JSObject headers = call->getObject("headers").value_or(JSObject{});
    const JSObject params = call->getObject("params").value_or(JSObject{});
    const auto connectTimeout = call->getDouble("connectTimeout");
    const auto readTimeout = call->getDouble("readTimeout");

    auto normalized = normalizeURLString(*url);
    if (!normalized) {
        return std::unexpected(normalized.error());
    }
    const bool progress = call->getBool("progress", false);

    HttpRequestBuilder builder;
    if (auto set = builder.setUrl(*normalized); !set) {
        return std::unexpected(set.error());
    }
    builder.setMethod(method);
    builder.setUrlParams(params, true);
    if (auto opened = builder.openConnection(); !opened) {
        return std::unexpected(opened.error());
    }
    auto request = builder.build();
    if (!request) {
        return std::unexpected(request.error());
    }
    if (auto set = request->setRequestHeaders(headers); !set) {
        return std::unexpected(set.error());
    }
    // Both options are in milliseconds and the request takes seconds. connectTimeout wins over
    // readTimeout, and only one of them is applied: 5000 and 20000 give 5 seconds.
    request->setTimeout(connectTimeout.value_or(readTimeout.value_or(defaultTimeoutMilliseconds)) / 1000.0);

    // A JSON null stands for no body, as an absent "data" does.
    if (const JSValue* data = call->getValue("data"); data != nullptr && !data->isNull()) {
        // A body that cannot be set rejects the call on the spot, with the error's domain as the
        // code, and so returns success to keep the caller from rejecting again.
        if (auto set = request->setRequestBody(*data, std::nullopt); !set) {
            call->reject(set.error().localizedDescription(), set.error().domain(), set.error());
            return {};
        }
    }
    URLRequest urlRequest = request->urlRequest();
    // The jar's cookies go out unless the call brings its own Cookie field; what the
    // responses set is kept either way.
    urlRequest.cookies = urlRequest.headers.contains("Cookie") ? std::vector<std::string>{}
                                                               : CookieStore::forConfiguration(config).transferCookies();

    // `config` is moved into the context here, so the cookie lookup above has to come first. The
    // path is kept as the call gave it, and completeDownload builds the destination from it
    // afresh.
    auto context = std::make_shared<const DownloadContext>(
        DownloadContext{fileManager, call, *normalized, std::move(config), directory, *path, std::move(log)});
    auto handler = [context](const std::optional<URL>& location, const std::shared_ptr<const HTTPURLResponse>& response,
                             const std::optional<Error>& error) { completeDownload(*context, location, response, error); };

    std::shared_ptr<URLSessionDownloadTask> task;
    // Progress reports need a delegate, and a delegate belongs to a session, so such a download
    // gets a session of its own. The delegate takes both the completion handler and the emitter.
    // Without progress the shared session is enough, and the emitter is never called.
    if (progress) {
        auto delegate = std::make_shared<ProgressDelegate>(std::move(handler), std::move(emitter));
        auto session = URLSession::create(URLSessionConfiguration::defaultConfiguration(), std::move(delegate));
        task = session->downloadTask(std::move(urlRequest));
    } else {
        task = URLSession::shared()->downloadTask(std::move(urlRequest), std::move(handler));
    }
    // The transfer starts only here. From now on the call belongs to completeDownload.
    task->resume();
    return {};
}

// Each way out of this function settles the call once. The checks run from the transfer to the
// disk, so nothing in the destination directory is touched until the download is known to have
// succeeded.
void LegacyFilesystemImplementation::completeDownload(const DownloadContext& context,
                                                      const std::optional<URL>& temporaryLocation,
                                                      const std::shared_ptr<const HTTPURLResponse>& response,
                                                      const std::optional<Error>& error)
{
    const auto& call = context.call;
    // A failed transfer may come without a location or a response, so the log line writes "nil"
    // for whichever is absent.
    if (error) {
        writeLog(context, "Error on download file " + (temporaryLocation ? temporaryLocation->absoluteString() : "nil")
                              + " " + (response ? response->description() : "nil") + " " + describe(*error));
        call->reject(error->localizedDescription(), downloadCode, *error);
        return;
    }
    if (response) {
        // An HTTP failure is not a transfer error: a 404 arrives with a body that was downloaded
        // like any other. It has to be caught here, or the error page would be saved as the file.
        if (response->statusCode() < 200 || response->statusCode() > 299) {
            writeLog(context, "Error downloading file: " + context.url + " " + response->description());
            call->reject("Error downloading file: " + context.url, downloadCode);
            return;
        }
        // The jar keeps what it can; a download does not fail over its cookies.
        (void)CookieStore::forConfiguration(context.config).takeCookies(*response);
    }
    if (!temporaryLocation) {
        call->reject("Unable to get file after downloading");
        return;
    }

    const FileManager& fileManager = *context.fileManager;
    // The context holds the directory's name, not its location, so the base is looked up again and
    // may be missing this time.
    const auto base = baseDirectoryURL(fileManager, context.directory);
    if (!base) {
        call->reject("Invalid file path");
        return;
    }
    // Placed beneath the base by descriptors: no link swapped into the path since it was
    // checked takes the file elsewhere.
    const URL destination = base->appendingPathComponent(relativePath(context.path)).confinedTo(base->path());
    writeLog(context, "Attempting to write to file destination: " + destination.absoluteString());

    const URL parent = destination.deletingLastPathComponent();
    bool parentIsDirectory = false;
    // fileExists reports through its second argument whether the item is a folder. A parent that
    // exists as a plain file also goes on to createDirectory, and a failure there rejects the call
    // before the destination is touched.
    if (!fileManager.fileExists(parent, parentIsDirectory) || !parentIsDirectory) {
        if (auto made = fileManager.createDirectory(parent, true); !made) {
            call->reject("Unable to download file: " + made.error().localizedDescription(), downloadCode, made.error());
            return;
        }
    }

    // A file already there is replaced by the one rename that places the download (it is
    // whole or replaced, never lost). A folder in the way cannot be renamed over: it is
    // moved aside first and comes back if the file cannot take its place.
    std::optional<URL> setAside;
    bool targetIsDirectory = false;
    if (fileManager.fileExists(destination, targetIsDirectory)) {
        writeLog(context, "File already exists. Attempting to remove file before writing.");
        if (targetIsDirectory) {
            auto aside = setAsideURL(destination);
            // A missing set-aside name is turned into an EIO error, so that one check below covers
            // both it and a failed move.
            auto moved = aside ? fileManager.moveItem(destination, *aside)
                               : std::expected<void, Error>(std::unexpected(posixError(EIO, "move aside", destination.path())));
            if (!moved) {
                call->reject("Unable to remove existing file: " + moved.error().localizedDescription());
                return;
            }
            // Recorded only once the move has succeeded, so the later steps never try to restore
            // or delete a folder that did not move.
            setAside = aside;
        }
    }
    // The temporary file exists only while this completion runs, so the move has to happen now and
    // cannot be put off to another queue.
    if (auto placed = fileManager.moveItemReplacingFile(URL::fileURL(temporaryLocation->path()), destination); !placed) {
        // The old folder goes back before the call is rejected. The result of that move is
        // ignored, as the page is told why the download could not be placed.
        if (setAside) {
            (void)fileManager.moveItem(*setAside, destination);
        }
        call->reject("Unable to download file: " + placed.error().localizedDescription(), downloadCode, placed.error());
        return;
    }
    // The old folder is deleted only after the new file stands in its place. If the deletion fails
    // the download still counts as done, and the folder stays behind under its set-aside name.
    if (setAside) {
        (void)fileManager.removeItem(*setAside);
    }
    writeLog(context, "Downloaded file successfully! " + destination.absoluteString());
    // "path" is answered as the absolute string of a URL, not as a bare file system path.
    call->resolve(JSObject{{"path", destination.absoluteString()}});
}

}  // namespace vek
