/*
 * Describes how a file method failed and turns that into the message and code its call is rejected
 * with. Each factory function sets the kind and just those fields that the kind's message uses;
 * the message and the code number are then chosen by switching on the kind. One table of method
 * names serves the lookups in both directions, so messages spell a method as calls do.
 */
#include "FilesystemPlugin/FilesystemError.h"

#include <array>
#include <cstdio>
#include <utility>

namespace vek {

namespace {

// The count is part of the type, so a new method needs an entry and a higher count. Too low a
// count does not compile; too high a one adds an entry with an empty name, which an empty method
// name would then match.
constexpr std::array<std::pair<VEKFileMethod, std::string_view>, 12> methodNames{{
    {VEKFileMethod::readFile, "readFile"},
    {VEKFileMethod::readFileInChunks, "readFileInChunks"},
    {VEKFileMethod::writeFile, "writeFile"},
    {VEKFileMethod::appendFile, "appendFile"},
    {VEKFileMethod::deleteFile, "deleteFile"},
    {VEKFileMethod::mkdir, "mkdir"},
    {VEKFileMethod::rmdir, "rmdir"},
    {VEKFileMethod::readdir, "readdir"},
    {VEKFileMethod::stat, "stat"},
    {VEKFileMethod::getUri, "getUri"},
    {VEKFileMethod::rename, "rename"},
    {VEKFileMethod::copy, "copy"},
}};

// Brings its own leading words, so that an empty path drops out of the sentence whole: " at " and
// /a give " at '/a'", an empty path gives nothing.
std::string quotedPathPart(std::string_view prefix, const std::string& path)
{
    return path.empty() ? std::string() : std::string(prefix) + "'" + path + "'";
}

}  // namespace

// The views point at string literals, so they stay valid for as long as the program runs.
std::string_view rawValue(VEKFileMethod method) noexcept
{
    for (const auto& [value, name] : methodNames) {
        if (value == method) {
            return name;
        }
    }
    return {};
}

std::optional<VEKFileMethod> fileMethodFromRawValue(std::string_view rawValue) noexcept
{
    for (const auto& [value, name] : methodNames) {
        if (name == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

VEKFileMethod fileMethod(const PluginCall& call) noexcept
{
    // A name missing from the table counts as getUri, so the result alone does not tell an unknown
    // method from a real getUri call.
    return fileMethodFromRawValue(call.methodName()).value_or(VEKFileMethod::getUri);
}

FilesystemError FilesystemError::invalidInput(VEKFileMethod method)
{
    FilesystemError error(Kind::invalidInput);
    error.method_ = method;
    return error;
}

FilesystemError FilesystemError::invalidPath(std::string path, std::optional<FileServiceError> reason)
{
    FilesystemError error(Kind::invalidPath);
    error.path_ = std::move(path);
    error.underlying_ = std::move(reason);
    return error;
}

FilesystemError FilesystemError::fileNotFound(VEKFileMethod method, std::string path)
{
    FilesystemError error(Kind::fileNotFound);
    error.method_ = method;
    error.path_ = std::move(path);
    return error;
}

FilesystemError FilesystemError::directoryAlreadyExists(std::string path)
{
    FilesystemError error(Kind::directoryAlreadyExists);
    error.path_ = std::move(path);
    return error;
}

FilesystemError FilesystemError::operationFailed(VEKFileMethod method, FileServiceError underlying)
{
    FilesystemError error(Kind::operationFailed);
    error.method_ = method;
    error.underlying_ = std::move(underlying);
    return error;
}

FilesystemError FilesystemError::bridgeNotInitialised()
{
    return FilesystemError(Kind::bridgeNotInitialised);
}

FilesystemError FilesystemError::parentDirectoryMissing()
{
    return FilesystemError(Kind::parentDirectoryMissing);
}

FilesystemError FilesystemError::cannotDeleteChildren()
{
    return FilesystemError(Kind::cannotDeleteChildren);
}

std::string FilesystemError::description() const
{
    // Looked up for every kind, though only the messages for invalid input, a missing file and a
    // failed operation contain it.
    const std::string method(rawValue(method_));
    switch (kind_) {
    case Kind::invalidInput:
        return "The '" + method + "' input parameters aren't valid.";
    case Kind::invalidPath:
        // Path "a" without a reason reads "Invalid 'a' path."; an empty path with a reason reads
        // "Invalid path: " and then the reason, with no full stop added.
        return "Invalid " + (path_.empty() ? std::string() : "'" + path_ + "' ") + "path" +
               (underlying_ ? ": " + underlying_->localizedDescription() : std::string("."));
    case Kind::fileNotFound:
        return "'" + method + "' failed because file" + quotedPathPart(" at ", path_) + " does not exist.";
    case Kind::directoryAlreadyExists:
        return "Directory" + quotedPathPart(" at ", path_) + " already exists, cannot be overwritten.";
    case Kind::operationFailed:
        // operationFailed always sets the underlying error; the test keeps an empty optional from
        // being dereferenced.
        return "'" + method + "' failed with: " + (underlying_ ? underlying_->localizedDescription() : std::string());
    case Kind::bridgeNotInitialised:
        return "The VEK Shell bridge isn't initialized, so the file service is not available.";
    case Kind::parentDirectoryMissing:
        return "Missing parent directory - possibly recursive=false was passed or parent directory creation failed.";
    case Kind::cannotDeleteChildren:
        return "Cannot delete directory with children; received recursive=false but directory has contents.";
    }
    // The switch has no default, which lets a compiler warn about a kind it leaves out; this
    // return serves a value that matched no case.
    return {};
}

int FilesystemError::codeNumber() const noexcept
{
    // The numbers are written out instead of being taken from the enumerators, so reordering the
    // kinds does not change the codes callers see.
    switch (kind_) {
    case Kind::invalidInput:
        return 5;
    case Kind::invalidPath:
        return 6;
    case Kind::fileNotFound:
        return 8;
    case Kind::directoryAlreadyExists:
        return 10;
    case Kind::operationFailed:
        return 13;
    case Kind::bridgeNotInitialised:
        return 4;
    case Kind::parentDirectoryMissing:
        return 11;
    case Kind::cannotDeleteChildren:
        return 12;
    }
    return 0;
}

std::string FilesystemError::code() const
{
    // Zero padding makes invalid input's 5 into "KV-PLUG-FILE-0005": 17 characters and a
    // terminating null, well within the 32.
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "KV-PLUG-FILE-%04d", codeNumber());
    return buffer.data();
}

void reject(PluginCall& call, const FilesystemError& error)
{
    // The message goes first and the code second; both are strings, so swapping them would still
    // compile.
    call.reject(error.description(), error.code());
}

}  // namespace vek
