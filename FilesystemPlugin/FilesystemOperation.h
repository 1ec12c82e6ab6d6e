/*
 * Describes a file request as a value that can be built in one place and carried out in another.
 * Each kind of request is a small struct, and a variant holds exactly one of them, so a request
 * cannot carry members that belong to another kind. The static factories build the struct directly
 * inside the variant, and the executor picks it out again through value(). For errors, method()
 * and reportedURL() give the name and URL without the caller having to know the case.
 */
#pragma once

#include "FilesystemPlugin/FilesystemError.h"
#include "Platform/Foundation/URL.h"
#include "VEKFilesystemLib/VEKFILEItemAttributeModel.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace vek {

// One whole file request, with its paths resolved: what to do, on which URL or
// URLs, with which encoding, data and flags. The value owns its payload.
class FilesystemOperation {
public:
    struct ReadFile {
        URL url;
        VEKFILEEncoding encoding;
        // When the executor estimates the size of a Base64 read, a negative offset counts as 0.
        std::int64_t offset;
        // In the same estimate a length below 1 sets no limit, so the range runs to the end of the
        // file.
        std::int64_t length;
    };
    struct ReadFileInChunks {
        URL url;
        VEKFILEEncoding encoding;
        // The size as requested. For Base64 reads the executor changes it to a multiple of three
        // before asking the service, so pieces may be larger than this.
        std::int64_t chunkSize;
        std::int64_t offset;
        std::int64_t length;
    };
    struct Readdir {
        URL url;
    };
    struct Stat {
        URL url;
        // Found out while the path was resolved (the attributes, or that there is no
        // item); none: asked of the file service.
        std::optional<VEKFILEService::ItemAttributes> attributes;
    };
    // Answered from the URL alone: the executor does not ask the file service, so success does not
    // show that an item exists there.
    struct GetUri {
        URL url;
    };
    struct Write {
        URL url;
        // Carries the data together with its form, either bytes or text, so no separate encoding
        // member is needed.
        VEKFILEEncodingValueMapper encodingMapper;
        bool recursive;
    };
    struct Append {
        URL url;
        VEKFILEEncodingValueMapper encodingMapper;
        bool recursive;
    };
    struct Mkdir {
        URL url;
        bool recursive;
    };
    struct Rmdir {
        URL url;
        bool recursive;
    };
    struct Delete {
        URL url;
    };
    struct Rename {
        URL source;
        URL destination;
    };
    // Errors name the source, while a successful copy answers with the destination's URI.
    struct Copy {
        URL source;
        URL destination;
    };

    using Value = std::variant<ReadFile, ReadFileInChunks, Readdir, Stat, GetUri, Write, Append, Mkdir, Rmdir,
                               Delete, Rename, Copy>;

    // Lets a case struct convert to an operation implicitly. The constraint matters:
    // unconstrained, this template would be a better match than the copy constructor for a
    // non-const FilesystemOperation and would try to build the variant from it.
    template <class Case>
        requires std::is_constructible_v<Value, Case&&>
    FilesystemOperation(Case&& operation)  // NOLINT(google-explicit-constructor)
        : value_(std::forward<Case>(operation))
    {
    }
    // The case made in place from its members: a URL is moved once, not once
    // more into a temporary case.
    template <class Case, class... Members>
    explicit FilesystemOperation(std::in_place_type_t<Case> kind, Members&&... members)
        : value_(kind, std::forward<Members>(members)...)
    {
    }

    // The arguments after the tag initialise the struct's members in declaration order. Offset and
    // length have the same type, so swapping them here or in the struct would still compile; keep
    // both orders in step.
    [[nodiscard]] static FilesystemOperation readFile(URL url, VEKFILEEncoding encoding, std::int64_t offset,
                                                      std::int64_t length)
    {
        return FilesystemOperation(std::in_place_type<ReadFile>, std::move(url), encoding, offset, length);
    }
    // Three integers of the same type follow the encoding: chunk size, offset, length, as in the
    // struct.
    [[nodiscard]] static FilesystemOperation readFileInChunks(URL url, VEKFILEEncoding encoding,
                                                              std::int64_t chunkSize, std::int64_t offset,
                                                              std::int64_t length)
    {
        return FilesystemOperation(std::in_place_type<ReadFileInChunks>,
                                   std::move(url), encoding, chunkSize, offset, length);
    }
    [[nodiscard]] static FilesystemOperation readdir(URL url)
    {
        return FilesystemOperation(std::in_place_type<Readdir>, std::move(url));
    }
    // Leaving out the attributes makes the executor ask the service for them when the operation
    // runs.
    [[nodiscard]] static FilesystemOperation stat(URL url,
                                                  std::optional<VEKFILEService::ItemAttributes> attributes = std::nullopt)
    {
        return FilesystemOperation(std::in_place_type<Stat>, std::move(url), std::move(attributes));
    }
    [[nodiscard]] static FilesystemOperation getUri(URL url)
    {
        return FilesystemOperation(std::in_place_type<GetUri>, std::move(url));
    }
    [[nodiscard]] static FilesystemOperation write(URL url, VEKFILEEncodingValueMapper encodingMapper, bool recursive)
    {
        return FilesystemOperation(std::in_place_type<Write>, std::move(url), std::move(encodingMapper), recursive);
    }
    [[nodiscard]] static FilesystemOperation append(URL url, VEKFILEEncodingValueMapper encodingMapper, bool recursive)
    {
        return FilesystemOperation(std::in_place_type<Append>, std::move(url), std::move(encodingMapper), recursive);
    }
    [[nodiscard]] static FilesystemOperation mkdir(URL url, bool recursive)
    {
        return FilesystemOperation(std::in_place_type<Mkdir>, std::move(url), recursive);
    }
    [[nodiscard]] static FilesystemOperation rmdir(URL url, bool recursive)
    {
        return FilesystemOperation(std::in_place_type<Rmdir>, std::move(url), recursive);
    }
    [[nodiscard]] static FilesystemOperation deleteFile(URL url)
    {
        return FilesystemOperation(std::in_place_type<Delete>, std::move(url));
    }
    // Source first, then destination; both are URLs, so the compiler cannot catch a swap.
    [[nodiscard]] static FilesystemOperation rename(URL source, URL destination)
    {
        return FilesystemOperation(std::in_place_type<Rename>, std::move(source), std::move(destination));
    }
    [[nodiscard]] static FilesystemOperation copy(URL source, URL destination)
    {
        return FilesystemOperation(std::in_place_type<Copy>, std::move(source), std::move(destination));
    }

    [[nodiscard]] const Value& value() const& noexcept { return value_; }
    // Gives up the payload of an operation that is about to go away. The result is still a
    // reference into that object, so it must be consumed before the object is destroyed.
    [[nodiscard]] Value&& value() && noexcept { return std::move(value_); }

    // What an error of this operation names: the method, and the URL whose
    // absolute string is reported (the source of a rename or copy, the
    // directory of a listing).
    [[nodiscard]] VEKFileMethod method() const noexcept;
    [[nodiscard]] const URL& reportedURL() const noexcept;

private:
    Value value_;
};

}  // namespace vek
