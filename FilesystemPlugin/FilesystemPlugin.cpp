/*
 * Publishes the file operations under their bridge names and turns each incoming call into one
 * FilesystemOperation. A handler reads its options, then goes through performSinglePathOperation,
 * performDualPathOperation or directly through perform, which makes sure of the service, resolves
 * the location and starts an executor. Options that fail to parse reject the call before the
 * service is even looked at. The permission methods touch no file, and downloadFile takes its own
 * route through the legacy implementation, which does not use the plugin's file service. The
 * service is shared by all file handlers and is made by load, or on first need.
 */
#include "FilesystemPlugin/FilesystemPlugin.h"

#include "FilesystemPlugin/CallOptionAccelerators.h"
#include "FilesystemPlugin/FilesystemLocationResolver.h"
#include "FilesystemPlugin/FilesystemOperationExecutor.h"
#include "Platform/Foundation/FileManager.h"
#include "Runtime/BridgeProtocol.h"
#include "Runtime/InstanceConfiguration.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

namespace vek {

namespace {

std::shared_ptr<const VEKFILEService> makeDefaultService()
{
    return std::make_shared<const VEKFILEManager>(FileManager::defaultManager());
}

}  // namespace

// Static because the constructors call it to build the Plugin base, before any member of this
// object exists. Each name bound in exportHandlers has its entry here, so a new method needs a
// line in both places, spelled alike.
PluginIdentity FilesystemPlugin::identity()
{
    return PluginIdentity{
        "FilesystemPlugin",
        "Filesystem",
        {
            PluginMethod("readFile", "promise"),
            PluginMethod("readFileInChunks", "callback"),
            PluginMethod("writeFile", "promise"),
            PluginMethod("appendFile", "promise"),
            PluginMethod("deleteFile", "promise"),
            PluginMethod("mkdir", "promise"),
            PluginMethod("rmdir", "promise"),
            PluginMethod("readdir", "promise"),
            // A few system calls on local folders each.
            PluginMethod("getUri", "promise", PluginMethodPace::quick),
            PluginMethod("stat", "promise", PluginMethodPace::quick),
            PluginMethod("rename", "promise"),
            PluginMethod("copy", "promise"),
            PluginMethod("checkPermissions", "promise"),
            PluginMethod("requestPermissions", "promise"),
            PluginMethod("downloadFile", "promise"),
        },
    };
}

// The factory is only stored here. No service is made during construction, so a plugin can exist,
// with its handlers bound, before load has run.
FilesystemPlugin::FilesystemPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId,
                                   std::string pluginName, ServiceFactory makeService)
    : Plugin(identity(), std::move(bridge), std::move(pluginId), std::move(pluginName)),
      makeService_(std::move(makeService))
{
    exportHandlers();
}

FilesystemPlugin::FilesystemPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName)
    : FilesystemPlugin(std::move(bridge), std::move(pluginId), std::move(pluginName), makeDefaultService)
{
}

FilesystemPlugin::FilesystemPlugin() : FilesystemPlugin(ServiceFactory(makeDefaultService)) {}

FilesystemPlugin::FilesystemPlugin(ServiceFactory makeService)
    : Plugin(identity()), makeService_(std::move(makeService))
{
    exportHandlers();
}

// Binds the bridge names to member functions. checkPermissions and requestPermissions are not
// bound here: they override virtual methods of Plugin. Both constructors that initialise the base
// directly call this, and the other two reach it by delegation, so it runs once per object.
void FilesystemPlugin::exportHandlers()
{
    exportMethod("readFile", &FilesystemPlugin::readFile);
    exportMethod("readFileInChunks", &FilesystemPlugin::readFileInChunks);
    exportMethod("writeFile", &FilesystemPlugin::writeFile);
    exportMethod("appendFile", &FilesystemPlugin::appendFile);
    exportMethod("deleteFile", &FilesystemPlugin::deleteFile);
    exportMethod("mkdir", &FilesystemPlugin::mkdir);
    exportMethod("rmdir", &FilesystemPlugin::rmdir);
    exportMethod("readdir", &FilesystemPlugin::readdir);
    exportMethod("getUri", &FilesystemPlugin::getUri);
    exportMethod("stat", &FilesystemPlugin::stat);
    exportMethod("rename", &FilesystemPlugin::rename);
    exportMethod("copy", &FilesystemPlugin::copy);
    exportMethod("downloadFile", &FilesystemPlugin::downloadFile);
}

void FilesystemPlugin::load()
{
    // An empty std::function throws when called, hence the test. A plugin built without a factory
    // ends up with a null service, and its file methods then reject with bridgeNotInitialised.
    fileService_ = makeService_ ? makeService_() : nullptr;
}

bool FilesystemPlugin::hasService()
{
    // Covers a call that comes before load, such as one made straight on a plainly constructed
    // plugin. While the factory yields null, load is tried again on each call; once a service
    // exists it is kept.
    if (!fileService_) {
        load();
    }
    return fileService_ != nullptr;
}

std::expected<std::shared_ptr<const VEKFILEService>, FilesystemError> FilesystemPlugin::getService()
{
    if (!hasService()) {
        return std::unexpected(FilesystemError::bridgeNotInitialised());
    }
    // Returns a shared copy, so the holder's service stays alive even if load later replaces the
    // plugin's own.
    return fileService_;
}

void FilesystemPlugin::checkPermissions(const PluginCallPtr& call)
{
    handlePermissionSuccess(*call);
}

void FilesystemPlugin::requestPermissions(const PluginCallPtr& call)
{
    // Requesting gives the same answer as checking, without asking the user anything.
    checkPermissions(call);
}

// `resolve` decides what `build` receives: one URL, a pair of URLs or a LocatedItem, always as an
// rvalue. `build` runs at most once, and before this function returns. The handlers rely on both:
// their lambdas capture locals by reference, and writeOrAppend moves its contents out of one.
template <class Resolve, class Build>
void FilesystemPlugin::perform(const PluginCallPtr& call, Resolve resolve, const Build& build)
{
    // Used without a copy of its pointer: only load replaces the service, which the
    // bridge runs before it routes any of this plugin's calls, and they run one at a time.
    if (!hasService()) {
        reject(*call, FilesystemError::bridgeNotInitialised());
        return;
    }
    // The resolver is a temporary that ends with this statement, so what it returns has to stand
    // on its own and not point back into it.
    auto resolved = (FilesystemLocationResolver(*fileService_).*resolve)(*call);
    if (!resolved) {
        reject(*call, resolved.error());
        return;
    }
    // The executor gets the shared pointer itself, not the bare reference the resolver used.
    // `resolved` is moved from here and must not be read afterwards.
    FilesystemOperationExecutor::run(fileService_, build(std::move(*resolved)), call);
}

template <class Build>
void FilesystemPlugin::performSinglePathOperation(const PluginCallPtr& call, const Build& operationBuilder)
{
    perform(call, &FilesystemLocationResolver::resolveSinglePath, operationBuilder);
}

// Splits the resolved pair into two arguments, source first and destination second, so that
// builders need not know about the pair.
template <class Build>
void FilesystemPlugin::performDualPathOperation(const PluginCallPtr& call, const Build& operationBuilder)
{
    perform(call, &FilesystemLocationResolver::resolveDualPaths, [&](std::pair<URL, URL>&& urls) {
        return operationBuilder(std::move(urls.first), std::move(urls.second));
    });
}

void FilesystemPlugin::readFile(const PluginCallPtr& call)
{
    // Options are read before the path is resolved. An absent offset becomes 0 and an absent
    // length becomes -1, so the operation is always given both numbers.
    const VEKFILEEncoding encoding = getEncoding(*call, "encoding");
    const std::int64_t offset = call->getInt("offset").value_or(0);
    const std::int64_t length = call->getInt("length").value_or(-1);
    performSinglePathOperation(call, [&](URL&& url) {
        return FilesystemOperation::readFile(std::move(url), encoding, offset, length);
    });
}

void FilesystemPlugin::readFileInChunks(const PluginCallPtr& call)
{
    const VEKFILEEncoding encoding = getEncoding(*call, "encoding");
    const auto chunkSize = call->getInt("chunkSize");
    // chunkSize is the one number here without a default: a call that lacks it is rejected as
    // invalid input before any path is resolved. The lambda below can therefore dereference it
    // unchecked.
    if (!chunkSize) {
        reject(*call, FilesystemError::invalidInput(fileMethod(*call)));
        return;
    }
    const std::int64_t offset = call->getInt("offset").value_or(0);
    const std::int64_t length = call->getInt("length").value_or(-1);
    performSinglePathOperation(call, [&](URL&& url) {
        return FilesystemOperation::readFileInChunks(std::move(url), encoding, *chunkSize, offset, length);
    });
}

void FilesystemPlugin::writeOrAppend(const PluginCallPtr& call, bool append)
{
    // The contents are decoded before the path is resolved, so bad data is reported even when the
    // path is bad too.
    auto contents = getEncodingMapper(*call);
    if (!contents) {
        reject(*call, FilesystemError::invalidInput(fileMethod(*call)));
        return;
    }
    const bool recursive = call->getBool("recursive", false);
    performSinglePathOperation(call, [&](URL&& url) {
        // Only one branch is evaluated, so `url` and `contents` are each moved once. Moving out of
        // `contents` works because it is captured by reference and the builder does not run twice.
        return append ? FilesystemOperation::append(std::move(url), std::move(*contents), recursive)
                      : FilesystemOperation::write(std::move(url), std::move(*contents), recursive);
    });
}

void FilesystemPlugin::writeFile(const PluginCallPtr& call)
{
    writeOrAppend(call, false);
}

void FilesystemPlugin::appendFile(const PluginCallPtr& call)
{
    writeOrAppend(call, true);
}

void FilesystemPlugin::deleteFile(const PluginCallPtr& call)
{
    performSinglePathOperation(call, [](URL&& url) { return FilesystemOperation::deleteFile(std::move(url)); });
}

void FilesystemPlugin::mkdir(const PluginCallPtr& call)
{
    // Without the option, recursive is false, here as in rmdir and writeOrAppend.
    const bool recursive = call->getBool("recursive", false);
    performSinglePathOperation(call, [&](URL&& url) { return FilesystemOperation::mkdir(std::move(url), recursive); });
}

void FilesystemPlugin::rmdir(const PluginCallPtr& call)
{
    const bool recursive = call->getBool("recursive", false);
    performSinglePathOperation(call, [&](URL&& url) { return FilesystemOperation::rmdir(std::move(url), recursive); });
}

void FilesystemPlugin::readdir(const PluginCallPtr& call)
{
    performSinglePathOperation(call, [](URL&& url) { return FilesystemOperation::readdir(std::move(url)); });
}

void FilesystemPlugin::stat(const PluginCallPtr& call)
{
    // The resolution's open reads the attributes too, where it can: no second open.
    perform(call, &FilesystemLocationResolver::locateSinglePath, [](VEKFILEService::LocatedItem&& item) {
        return FilesystemOperation::stat(std::move(item.url), std::move(item.attributes));
    });
}

void FilesystemPlugin::getUri(const PluginCallPtr& call)
{
    performSinglePathOperation(call, [](URL&& url) { return FilesystemOperation::getUri(std::move(url)); });
}

void FilesystemPlugin::rename(const PluginCallPtr& call)
{
    performDualPathOperation(call, [](URL&& source, URL&& destination) {
        return FilesystemOperation::rename(std::move(source), std::move(destination));
    });
}

void FilesystemPlugin::copy(const PluginCallPtr& call)
{
    performDualPathOperation(call, [](URL&& source, URL&& destination) {
        return FilesystemOperation::copy(std::move(source), std::move(destination));
    });
}

void FilesystemPlugin::downloadFile(const PluginCallPtr& call)
{
    // The address is checked here first, so the page gets this message instead of the URL error
    // that the legacy code returns for a missing one.
    const auto url = call->getString("url");
    if (!url) {
        call->reject("Must provide a URL");
        return;
    }
    // The bridge may already be gone. The download then runs with no configuration, and its log
    // lines go nowhere.
    const auto bridge = this->bridge();
    // shared_from_this needs a plugin that is owned by a shared_ptr. The emitter gets the address
    // as the page wrote it, not the normalized one, so listeners can match progress events to
    // their own request.
    auto started = legacyImplementation_.downloadFile(
        call, LegacyFilesystemImplementation::progressEmitter(shared_from_this(), *url),
        bridge ? std::optional(bridge->config()) : std::nullopt, LegacyFilesystemImplementation::bridgeLog(bridge));
    // An error means the call is still open and has to be rejected here. A value means it is
    // already settled or will be by completeDownload, so nothing more may be sent for it.
    if (!started) {
        call->reject(started.error().localizedDescription());
    }
}

}  // namespace vek
