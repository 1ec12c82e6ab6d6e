/*
 * Creates the token file with an exclusive write and, when one is there already, lets the reader
 * decide whether its content wins or is replaced.
 */
#include "Platform/UserNotifications/Desktop/PushTokenFile.h"

#include "Platform/Foundation/WriteFileAtomically.h"

#include <fcntl.h>

#include <cerrno>

namespace vek {

std::expected<std::optional<Data>, int> keepFirstPushToken(const std::filesystem::path& file,
                                                           std::span<const std::uint8_t> token,
                                                           const PushTokenReader& read)
{
    const NewFileOptions onlyNew{0600, ExistingFile::keep};
    auto stored = writeFileAtomically(AT_FDCWD, file.string(), token, FinalLinkPolicy::replace, onlyNew);
    // Trying to create the file, not looking for it first, leaves no gap in which two starting
    // processes both find it missing. Errors other than EEXIST go straight to the return below.
    if (!stored && stored.error() == EEXIST) {
        if (auto theirs = read(file)) {
            return theirs;
        }
        // What is there is no token: replace it.
        stored = writeFileAtomically(AT_FDCWD, file.string(), token, FinalLinkPolicy::replace, NewFileOptions{0600});
    }
    if (!stored) {
        return std::unexpected(stored.error());
    }
    return std::nullopt;
}

}  // namespace vek
