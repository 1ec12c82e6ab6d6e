#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/StringEncoding.h"

namespace vek {

// The sandbox directories a path can be given relative to.
enum class VEKFILEDirectoryType {
    cache,
    document,
    library,
    notSyncedLibrary,  // the library's "NoCloud" folder, excluded from backup
    temporary,
};

// How a path string is to be read: relative to a sandbox directory (and kept inside
// it), or raw (an absolute path or a URL of any scheme, taken as it is).
class VEKFILESearchPath {
public:
    [[nodiscard]] static VEKFILESearchPath directory(VEKFILEDirectoryType type) noexcept { return VEKFILESearchPath(type); }
    [[nodiscard]] static VEKFILESearchPath raw() noexcept { return VEKFILESearchPath(std::nullopt); }

    [[nodiscard]] bool isRaw() const noexcept { return !type_.has_value(); }
    // The directory type; none for raw.
    [[nodiscard]] std::optional<VEKFILEDirectoryType> directoryType() const noexcept { return type_; }

    friend bool operator==(const VEKFILESearchPath&, const VEKFILESearchPath&) = default;

private:
    explicit VEKFILESearchPath(std::optional<VEKFILEDirectoryType> type) noexcept : type_(type) {}
    std::optional<VEKFILEDirectoryType> type_;
};

// A character encoding of file contents; its raw value is "ascii", "utf8" or "utf16".
enum class VEKFILEStringEncoding {
    ascii,
    utf8,
    utf16,
};

[[nodiscard]] std::string_view rawValue(VEKFILEStringEncoding encoding) noexcept;
// Exactly the three raw values, case-sensitively; none for any other text.
[[nodiscard]] std::optional<VEKFILEStringEncoding> stringEncodingFromRawValue(std::string_view rawValue) noexcept;
[[nodiscard]] StringEncoding platformEncoding(VEKFILEStringEncoding encoding) noexcept;

// The form in which contents are wanted: text in an encoding, or raw bytes.
class VEKFILEEncoding {
public:
    [[nodiscard]] static VEKFILEEncoding string(VEKFILEStringEncoding encoding) noexcept { return VEKFILEEncoding(encoding); }
    [[nodiscard]] static VEKFILEEncoding byteBuffer() noexcept { return VEKFILEEncoding(std::nullopt); }

    [[nodiscard]] bool isByteBuffer() const noexcept { return !encoding_.has_value(); }
    // The text encoding; none for byteBuffer.
    [[nodiscard]] std::optional<VEKFILEStringEncoding> stringEncoding() const noexcept { return encoding_; }

    friend bool operator==(const VEKFILEEncoding&, const VEKFILEEncoding&) = default;

private:
    explicit VEKFILEEncoding(std::optional<VEKFILEStringEncoding> encoding) noexcept : encoding_(encoding) {}
    std::optional<VEKFILEStringEncoding> encoding_;
};

// Contents together with their form: what a read yields and what a write takes.
class VEKFILEEncodingValueMapper {
public:
    struct ByteBuffer {
        Data value;
    };
    struct String {
        VEKFILEStringEncoding encoding;
        std::string value;  // UTF-8
    };
    using Value = std::variant<ByteBuffer, String>;

    [[nodiscard]] static VEKFILEEncodingValueMapper byteBuffer(Data value)
    {
        return VEKFILEEncodingValueMapper(ByteBuffer{std::move(value)});
    }
    [[nodiscard]] static VEKFILEEncodingValueMapper string(VEKFILEStringEncoding encoding, std::string value)
    {
        return VEKFILEEncodingValueMapper(String{encoding, std::move(value)});
    }

    [[nodiscard]] const Value& value() const& noexcept { return value_; }
    [[nodiscard]] Value&& value() && noexcept { return std::move(value_); }
    [[nodiscard]] bool isByteBuffer() const noexcept { return std::holds_alternative<ByteBuffer>(value_); }
    // The bytes of a byteBuffer value; null for text.
    [[nodiscard]] const Data* bytes() const noexcept;
    // The text of a string value; null for bytes.
    [[nodiscard]] const std::string* text() const noexcept;
    // The form this value is in.
    [[nodiscard]] VEKFILEEncoding encoding() const noexcept;

private:
    explicit VEKFILEEncodingValueMapper(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace vek
