#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "Platform/Foundation/Error.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"

namespace vek {

// What every error of the library offers: a fixed English description and equality.
template <class E>
concept VEKFILEError = std::equality_comparable<E> && requires(const E& error) {
    { error.errorDescription() } -> std::convertible_to<std::string>;
    { error.localizedDescription() } -> std::convertible_to<std::string>;
};

// Failures of directory operations.
class VEKFILEDirectoryManagerError {
public:
    enum class Kind {
        notEmpty,
        alreadyExists,
    };

    [[nodiscard]] static VEKFILEDirectoryManagerError notEmpty() noexcept { return VEKFILEDirectoryManagerError(Kind::notEmpty); }
    [[nodiscard]] static VEKFILEDirectoryManagerError alreadyExists() noexcept
    {
        return VEKFILEDirectoryManagerError(Kind::alreadyExists);
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string errorDescription() const;
    [[nodiscard]] std::string localizedDescription() const { return errorDescription(); }

    friend bool operator==(const VEKFILEDirectoryManagerError&, const VEKFILEDirectoryManagerError&) = default;

private:
    explicit VEKFILEDirectoryManagerError(Kind kind) noexcept : kind_(kind) {}
    Kind kind_;
};

// Failures of locations and file operations.
class VEKFILEFileManagerError {
public:
    enum class Kind {
        cantCreateURL,         // path()
        cantDecodeData,        // encoding()
        directoryNotFound,     // path()
        fileNotFound,          // path()
        pathEscapesDirectory,  // path(), directory()
        missingParentFolder,
        unusablePath,          // path(), reason(): a string no file can be named by
    };

    [[nodiscard]] static VEKFILEFileManagerError cantCreateURL(std::string path);
    [[nodiscard]] static VEKFILEFileManagerError cantDecodeData(VEKFILEStringEncoding encoding);
    [[nodiscard]] static VEKFILEFileManagerError directoryNotFound(std::string path);
    [[nodiscard]] static VEKFILEFileManagerError fileNotFound(std::string path);
    [[nodiscard]] static VEKFILEFileManagerError pathEscapesDirectory(std::string path, std::string directory);
    [[nodiscard]] static VEKFILEFileManagerError missingParentFolder();
    [[nodiscard]] static VEKFILEFileManagerError unusablePath(std::string path, std::string reason);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The payloads; empty (or utf8) where the case carries none.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& directory() const noexcept { return directory_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
    [[nodiscard]] VEKFILEStringEncoding encoding() const noexcept { return encoding_; }

    [[nodiscard]] std::string errorDescription() const;
    [[nodiscard]] std::string localizedDescription() const { return errorDescription(); }

    friend bool operator==(const VEKFILEFileManagerError&, const VEKFILEFileManagerError&) = default;

private:
    explicit VEKFILEFileManagerError(Kind kind) noexcept : kind_(kind) {}

    Kind kind_;
    std::string path_;
    std::string directory_;
    std::string reason_;
    VEKFILEStringEncoding encoding_ = VEKFILEStringEncoding::utf8;
};

// Failures of chunked reads.
class VEKFILEChunkPublisherError {
public:
    enum class Kind {
        cantEncodeData,  // encoding()
        notAbleToReadFile,
    };

    [[nodiscard]] static VEKFILEChunkPublisherError cantEncodeData(VEKFILEStringEncoding encoding) noexcept
    {
        return VEKFILEChunkPublisherError(Kind::cantEncodeData, encoding);
    }
    [[nodiscard]] static VEKFILEChunkPublisherError notAbleToReadFile() noexcept
    {
        return VEKFILEChunkPublisherError(Kind::notAbleToReadFile, VEKFILEStringEncoding::utf8);
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] VEKFILEStringEncoding encoding() const noexcept { return encoding_; }
    [[nodiscard]] std::string errorDescription() const;
    [[nodiscard]] std::string localizedDescription() const { return errorDescription(); }

    friend bool operator==(const VEKFILEChunkPublisherError&, const VEKFILEChunkPublisherError&) = default;

private:
    VEKFILEChunkPublisherError(Kind kind, VEKFILEStringEncoding encoding) noexcept : kind_(kind), encoding_(encoding) {}
    Kind kind_;
    VEKFILEStringEncoding encoding_;
};

static_assert(VEKFILEError<VEKFILEDirectoryManagerError>);
static_assert(VEKFILEError<VEKFILEFileManagerError>);
static_assert(VEKFILEError<VEKFILEChunkPublisherError>);

// Any failure of the file service: one of the library's three errors, or an error of
// the platform passed on as it came. Callers tell them apart with the accessors (or by
// visiting value()) and show localizedDescription().
class FileServiceError {
public:
    using Value = std::variant<VEKFILEDirectoryManagerError, VEKFILEFileManagerError, VEKFILEChunkPublisherError, Error>;

    FileServiceError(VEKFILEDirectoryManagerError error) : value_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    FileServiceError(VEKFILEFileManagerError error) : value_(std::move(error)) {}       // NOLINT(google-explicit-constructor)
    FileServiceError(VEKFILEChunkPublisherError error) : value_(std::move(error)) {}    // NOLINT(google-explicit-constructor)
    FileServiceError(Error error) : value_(std::move(error)) {}                         // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Value& value() const noexcept { return value_; }

    // The error of that kind; null when the failure is of another kind.
    [[nodiscard]] const VEKFILEDirectoryManagerError* directoryManagerError() const noexcept
    {
        return std::get_if<VEKFILEDirectoryManagerError>(&value_);
    }
    [[nodiscard]] const VEKFILEFileManagerError* fileManagerError() const noexcept
    {
        return std::get_if<VEKFILEFileManagerError>(&value_);
    }
    [[nodiscard]] const VEKFILEChunkPublisherError* chunkPublisherError() const noexcept
    {
        return std::get_if<VEKFILEChunkPublisherError>(&value_);
    }
    [[nodiscard]] const Error* platformError() const noexcept { return std::get_if<Error>(&value_); }

    // The library error's description, or the platform error's own text.
    [[nodiscard]] std::string localizedDescription() const;

    // As a platform error value, for handing on across a module boundary: library errors
    // get the domain of their type ("VEKFILEFileManagerError", ...) and the position
    // of their case as code; platform errors come back unchanged.
    [[nodiscard]] Error asError() const;

    friend bool operator==(const FileServiceError&, const FileServiceError&) = default;

private:
    Value value_;
};

}  // namespace vek

template <>
struct std::hash<vek::VEKFILEDirectoryManagerError> {
    std::size_t operator()(const vek::VEKFILEDirectoryManagerError& error) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(error.kind()));
    }
};
