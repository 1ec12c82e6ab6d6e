#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Runtime/InstanceConfiguration.h"
#include "vekshell/PluginCall.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

class BridgeProtocol;
class FileManager;
class HTTPURLResponse;
class Plugin;

// Receives bytes written so far and the expected total (less than 1 when the size is
// unknown) while a download runs.
using ProgressEmitter = std::function<void(std::int64_t bytesWritten, std::int64_t expectedBytes)>;
// One line of the runtime's log.
using DownloadLog = std::function<void(std::string_view line)>;

// The download half of the file plugin: fetches a URL over HTTP(S) into one of the
// sandbox directories. Holds no state; one instance lives as long as its plugin, whose
// "downloadFile" handler calls downloadFile with progressEmitter and bridgeLog.
class LegacyFilesystemImplementation {
public:
    // Where a finished download is placed and how its call is settled.
    struct DownloadContext {
        std::shared_ptr<const FileManager> fileManager;
        PluginCallPtr call;
        // The request URL after normalization: what error messages name.
        std::string url;
        std::optional<InstanceConfiguration> config;
        std::string directory;
        std::string path;
        DownloadLog log;
    };

    // Works in the sandbox directories of `fileManager`; the process's default file
    // manager when null.
    explicit LegacyFilesystemImplementation(std::shared_ptr<const FileManager> fileManager = nullptr);

    // Reads the call's options, builds the request and starts the transfer, then returns
    // at once; the call is settled later on the URL session's delegate queue. Settles the
    // call itself for a missing or escaping "path" and for a body that cannot be set;
    // answers an error (the call still open, for the caller to reject with its
    // description) for a missing or malformed URL.
    [[nodiscard]] std::expected<void, Error> downloadFile(const PluginCallPtr& call, ProgressEmitter emitter,
                                                          std::optional<InstanceConfiguration> config,
                                                          DownloadLog log) const;

    // The completion routine of one download: checks the outcome, keeps the response's
    // cookies, places the temporary file at the destination and settles the call. Runs on
    // the session's delegate queue while the temporary file still exists.
    static void completeDownload(const DownloadContext& context, const std::optional<URL>& temporaryLocation,
                                 const std::shared_ptr<const HTTPURLResponse>& response,
                                 const std::optional<Error>& error);

    // The plugin's emitter for one call: sends "progress" {"url": url as the caller gave
    // it, "bytes", "contentLength" (0 when unknown)} to the plugin's listeners, without
    // retention. Holds the plugin until the download ends.
    [[nodiscard]] static ProgressEmitter progressEmitter(std::shared_ptr<Plugin> plugin, std::string url);
    // Log lines into the bridge's log while the bridge lives; nowhere without one.
    [[nodiscard]] static DownloadLog bridgeLog(const std::shared_ptr<BridgeProtocol>& bridge);

    // The address as requested: a string without percent-escapes is percent-encoded with
    // the characters a query may hold (so a space becomes %20); one that already holds
    // escapes, or whose escapes do not decode, is used as it is.
    [[nodiscard]] static std::expected<std::string, Error> normalizeURLString(std::string_view url);

private:
    std::shared_ptr<const FileManager> fileManager_;
};

}  // namespace vek
