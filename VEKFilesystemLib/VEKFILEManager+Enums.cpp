/*
 * Translates text encodings to and from their raw names and to the platform's encodings, and gives
 * typed access to file contents held as bytes or text. The names stand in rawValue alone; the
 * reverse lookup compares against them, which keeps the two directions in step.
 */
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"

namespace vek {

std::string_view rawValue(VEKFILEStringEncoding encoding) noexcept
{
    switch (encoding) {
    case VEKFILEStringEncoding::ascii:
        return "ascii";
    case VEKFILEStringEncoding::utf8:
        return "utf8";
    case VEKFILEStringEncoding::utf16:
        return "utf16";
    }
    return {};
}

std::optional<VEKFILEStringEncoding> stringEncodingFromRawValue(std::string_view rawValue) noexcept
{
    // A new encoding must be added to this list too, or its name would not be recognised.
    for (auto encoding : {VEKFILEStringEncoding::ascii, VEKFILEStringEncoding::utf8, VEKFILEStringEncoding::utf16}) {
        // The qualification is needed because the parameter hides the function of the same name.
        if (vek::rawValue(encoding) == rawValue) {
            return encoding;
        }
    }
    return std::nullopt;
}

StringEncoding platformEncoding(VEKFILEStringEncoding encoding) noexcept
{
    switch (encoding) {
    case VEKFILEStringEncoding::ascii:
        return StringEncoding::ascii;
    case VEKFILEStringEncoding::utf8:
        return StringEncoding::utf8;
    case VEKFILEStringEncoding::utf16:
        return StringEncoding::utf16;
    }
    return StringEncoding::utf8;
}

// The pointer leads into this object, so it is valid only while the object lives and keeps its
// value.
const Data* VEKFILEEncodingValueMapper::bytes() const noexcept
{
    const auto* buffer = std::get_if<ByteBuffer>(&value_);
    return buffer != nullptr ? &buffer->value : nullptr;
}

const std::string* VEKFILEEncodingValueMapper::text() const noexcept
{
    const auto* text = std::get_if<String>(&value_);
    return text != nullptr ? &text->value : nullptr;
}

VEKFILEEncoding VEKFILEEncodingValueMapper::encoding() const noexcept
{
    if (const auto* text = std::get_if<String>(&value_)) {
        return VEKFILEEncoding::string(text->encoding);
    }
    return VEKFILEEncoding::byteBuffer();
}

}  // namespace vek
