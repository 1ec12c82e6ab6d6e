/*
 * Builds the library's errors, words their descriptions and turns any of them into a platform
 * Error. A factory fixes the kind and fills the payload that belongs to it; errorDescription later
 * picks the sentence by kind and inserts that payload. FileServiceError adds no text of its own
 * but passes each call to the error it holds.
 */
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

#include <utility>

namespace vek {

std::string VEKFILEDirectoryManagerError::errorDescription() const
{
    switch (kind_) {
    case Kind::notEmpty:
        return "Directory is not empty.";
    case Kind::alreadyExists:
        return "The directory you are trying to create already exists.";
    }
    // Reached only if kind_ holds a value outside the enumerators; each named case returns above.
    return {};
}

// Like the other factories of this class, it leaves the fields its kind does not use at their
// defaults. The defaulted == compares all fields, so two errors are equal exactly when kind and
// payload agree.
VEKFILEFileManagerError VEKFILEFileManagerError::cantCreateURL(std::string path)
{
    VEKFILEFileManagerError error(Kind::cantCreateURL);
    error.path_ = std::move(path);
    return error;
}

VEKFILEFileManagerError VEKFILEFileManagerError::cantDecodeData(VEKFILEStringEncoding encoding)
{
    VEKFILEFileManagerError error(Kind::cantDecodeData);
    error.encoding_ = encoding;
    return error;
}

VEKFILEFileManagerError VEKFILEFileManagerError::directoryNotFound(std::string path)
{
    VEKFILEFileManagerError error(Kind::directoryNotFound);
    error.path_ = std::move(path);
    return error;
}

VEKFILEFileManagerError VEKFILEFileManagerError::fileNotFound(std::string path)
{
    VEKFILEFileManagerError error(Kind::fileNotFound);
    error.path_ = std::move(path);
    return error;
}

VEKFILEFileManagerError VEKFILEFileManagerError::pathEscapesDirectory(std::string path, std::string directory)
{
    VEKFILEFileManagerError error(Kind::pathEscapesDirectory);
    error.path_ = std::move(path);
    error.directory_ = std::move(directory);
    return error;
}

VEKFILEFileManagerError VEKFILEFileManagerError::missingParentFolder()
{
    return VEKFILEFileManagerError(Kind::missingParentFolder);
}

// path() of this error gives the escaped text, not the original: 'a', NUL, 'b' is stored as the
// four characters a\0b. Backslashes already in the path are kept as they are, so the escaping
// can't be reliably undone.
VEKFILEFileManagerError VEKFILEFileManagerError::unusablePath(std::string path, std::string reason)
{
    VEKFILEFileManagerError error(Kind::unusablePath);
    // Shown escaped: the text goes on to places that would cut it at a NUL.
    for (char c : path) {
        if (c == '\0') {
            error.path_.append("\\0");
        } else {
            error.path_.push_back(c);
        }
    }
    error.reason_ = std::move(reason);
    return error;
}

std::string VEKFILEFileManagerError::errorDescription() const
{
    switch (kind_) {
    case Kind::cantCreateURL:
        return "Can't create URL for path '" + path_ + "'.";
    case Kind::cantDecodeData:
        return "Can't decode data using encoding ." + std::string(rawValue(encoding_)) + ".";
    case Kind::directoryNotFound:
        return "Can't find directory at path '" + path_ + "'.";
    case Kind::fileNotFound:
        return "Can't find file at path '" + path_ + "'.";
    case Kind::pathEscapesDirectory:
        return "Resolved path '" + path_ + "' is outside of directory '" + directory_ + "'.";
    case Kind::missingParentFolder:
        return "Parent folder doesn't exist.";
    case Kind::unusablePath:
        // The reason is set in mid-sentence and followed by a full stop, so it should be a clause
        // without its own.
        return "The path '" + path_ + "' can't name a file: " + reason_ + ".";
    }
    return {};
}

std::string VEKFILEChunkPublisherError::errorDescription() const
{
    switch (kind_) {
    case Kind::cantEncodeData:
        return "Can't encode data using encoding ." + std::string(rawValue(encoding_)) + ".";
    case Kind::notAbleToReadFile:
        return "Can't read file.";
    }
    return {};
}

std::string FileServiceError::localizedDescription() const
{
    // std::visit needs one result type for all alternatives, which the explicit std::string
    // guarantees.
    return std::visit([](const auto& error) -> std::string { return error.localizedDescription(); }, value_);
}

// The code is the enumerator's position counted from 0, so fileNotFound gives 3. Reordering a
// Kind, or inserting a case before others, changes the codes that receivers see. Payloads survive
// only as part of the description text.
Error FileServiceError::asError() const
{
    struct Convert {
        Error operator()(const VEKFILEDirectoryManagerError& e) const
        {
            return Error("VEKFILEDirectoryManagerError", static_cast<long>(e.kind()), e.errorDescription());
        }
        Error operator()(const VEKFILEFileManagerError& e) const
        {
            return Error("VEKFILEFileManagerError", static_cast<long>(e.kind()), e.errorDescription());
        }
        Error operator()(const VEKFILEChunkPublisherError& e) const
        {
            return Error("VEKFILEChunkPublisherError", static_cast<long>(e.kind()), e.errorDescription());
        }
        // Already a platform error, so its own domain and code are kept rather than wrapped.
        Error operator()(const Error& e) const { return e; }
    };
    return std::visit(Convert{}, value_);
}

}  // namespace vek
