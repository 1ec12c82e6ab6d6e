/*
 * Turns path and directory options into URLs by asking the file service, and reports failure as a
 * value. Each public method first checks its options and answers invalidInput, naming the call's
 * method, before the service is asked. A refusal by the service becomes invalidPath with the path
 * as the page gave it and the service's reason. The single and dual lookups share resolve(), while
 * locateSinglePath() goes to the service itself because it wants the item's attributes too.
 */
#include "FilesystemPlugin/FilesystemLocationResolver.h"

#include "FilesystemPlugin/CallOptionAccelerators.h"

namespace vek {

std::expected<URL, FilesystemError> FilesystemLocationResolver::resolve(const std::string& path,
                                                                        const VEKFILESearchPath& searchPath) const
{
    auto url = service_.getFileURL(path, searchPath);
    if (!url) {
        return std::unexpected(FilesystemError::invalidPath(path, FileServiceError(std::move(url.error()))));
    }
    return std::move(*url);
}

std::expected<URL, FilesystemError> FilesystemLocationResolver::resolveSinglePath(const PluginCall& call) const
{
    const std::string* path = stringOption(call, "path");
    const auto searchPath = searchPathOption(call, "directory");
    // Both results are tested before either is dereferenced below; a missing path and an unusable
    // directory give the same error.
    if (path == nullptr || !searchPath) {
        return std::unexpected(FilesystemError::invalidInput(fileMethod(call)));
    }
    return resolve(*path, *searchPath);
}

std::expected<VEKFILEService::LocatedItem, FilesystemError> FilesystemLocationResolver::locateSinglePath(
    const PluginCall& call) const
{
    const std::string* path = stringOption(call, "path");
    const auto searchPath = searchPathOption(call, "directory");
    if (path == nullptr || !searchPath) {
        return std::unexpected(FilesystemError::invalidInput(fileMethod(call)));
    }
    auto located = service_.locateItem(*path, *searchPath);
    if (!located) {
        return std::unexpected(FilesystemError::invalidPath(*path, FileServiceError(std::move(located.error()))));
    }
    return std::move(*located);
}

std::expected<std::pair<URL, URL>, FilesystemError> FilesystemLocationResolver::resolveDualPaths(
    const PluginCall& call) const
{
    const auto from = call.getString("from");
    const auto to = call.getString("to");
    if (!from || !to || !hasDirectoryOption(call, "directory") || !hasDirectoryOption(call, "toDirectory")) {
        return std::unexpected(FilesystemError::invalidInput(fileMethod(call)));
    }
    const VEKFILESearchPath sourceSearchPath = getSearchPath(call, "directory");
    // The source's search path is passed as the fallback, so it has to be worked out first.
    const VEKFILESearchPath destinationSearchPath = getSearchPath(call, "toDirectory", sourceSearchPath);
    // Source before destination: when both are bad, the error names the source path.
    auto source = resolve(*from, sourceSearchPath);
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    auto destination = resolve(*to, destinationSearchPath);
    if (!destination) {
        return std::unexpected(std::move(destination.error()));
    }
    return std::pair<URL, URL>(std::move(*source), std::move(*destination));
}

}  // namespace vek
