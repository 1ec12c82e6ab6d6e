#pragma once

#include "FilesystemPlugin/FilesystemError.h"
#include "Platform/Foundation/URL.h"
#include "vekshell/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <expected>
#include <memory>
#include <utility>

namespace vek {

// Turns a call's path options into file URLs through the file service. Made
// for one call, which the service outlives; failures come back as values.
class FilesystemLocationResolver {
public:
    explicit FilesystemLocationResolver(const VEKFILEService& service) : service_(service) {}

    // "path" below "directory" (absent or empty: a raw path or URL).
    [[nodiscard]] std::expected<URL, FilesystemError> resolveSinglePath(const PluginCall& call) const;
    // The same, with the item's attributes when the service read them on the way.
    [[nodiscard]] std::expected<VEKFILEService::LocatedItem, FilesystemError> locateSinglePath(
        const PluginCall& call) const;
    // ("from" below "directory", "to" below "toDirectory"), where a
    // "toDirectory" that is absent, empty or unknown means the source's
    // directory. The destination is not resolved when the source fails.
    [[nodiscard]] std::expected<std::pair<URL, URL>, FilesystemError> resolveDualPaths(const PluginCall& call) const;

private:
    [[nodiscard]] std::expected<URL, FilesystemError> resolve(const std::string& path,
                                                              const VEKFILESearchPath& searchPath) const;

    const VEKFILEService& service_;
};

}  // namespace vek
