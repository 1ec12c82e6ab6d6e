/*
 * Creates, removes and lists directories on top of fileManager_. Each method holds a
 * SecurityScopedAccess for its URL until it returns, and tests for existence before it acts, so
 * that the expected failures come back as the library's own errors while those of the platform
 * call are passed on. removeDirectory uses listDirectory to learn whether anything is inside.
 */
#include <utility>

#include "Platform/Foundation/SecurityScopedAccess.h"
#include "VEKFilesystemLib/URL+Extension.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

namespace vek {

// The parent is tested first, so a missing one is reported before anything about `url` itself. The
// flag lifts only that test: whatever already exists at `url`, a plain file included, still gives
// alreadyExists.
std::expected<void, FileServiceError> VEKFILEManager::createDirectory(const URL& url,
                                                                      bool includeIntermediateDirectories) const
{
    SecurityScopedAccess access(url);
    URL parent = url.deletingLastPathComponent();
    if (!fileManager_->fileExists(parent) && !includeIntermediateDirectories) {
        return std::unexpected(VEKFILEFileManagerError::missingParentFolder());
    }
    if (fileManager_->fileExists(url)) {
        return std::unexpected(VEKFILEDirectoryManagerError::alreadyExists());
    }
    if (auto created = fileManager_->createDirectory(url, includeIntermediateDirectories); !created) {
        return std::unexpected(std::move(created.error()));
    }
    return {};
}

std::expected<void, FileServiceError> VEKFILEManager::removeDirectory(const URL& url,
                                                                      bool includeIntermediateDirectories) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return std::unexpected(VEKFILEFileManagerError::fileNotFound(urlPath(url)));
    }
    const bool recursive = includeIntermediateDirectories;
    if (!recursive) {
        auto entries = listDirectory(url);
        // A listing that fails ends the removal here, so nothing is deleted whose contents could
        // not be looked at.
        if (!entries) {
            return std::unexpected(std::move(entries.error()));
        }
        if (!entries->empty()) {
            return std::unexpected(VEKFILEDirectoryManagerError::notEmpty());
        }
    }
    if (auto removed = fileManager_->removeItem(url); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return {};
}

std::expected<std::vector<URL>, FileServiceError> VEKFILEManager::listDirectory(const URL& url) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return std::unexpected(VEKFILEFileManagerError::fileNotFound(urlPath(url)));
    }
    auto entries = fileManager_->contentsOfDirectory(url);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    // `entries` has another error type than the result, so the vector is moved out of it;
    // returning *entries plainly would copy the list.
    return std::move(*entries);
}

}  // namespace vek
