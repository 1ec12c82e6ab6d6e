/*
 * Turns the loosely typed options of a plugin call into the encodings, search paths and contents
 * that file operations take. Two of the search path readers share one mapping from name to
 * directory; the third puts the caller's default in place of its fallbacks. The contents reader
 * asks for the encoding before it touches the data, because that decides whether the data is kept
 * as text or decoded to bytes.
 */
#include "FilesystemPlugin/CallOptionAccelerators.h"

#include "FilesystemPlugin/VEKFileStructures+Converters.h"
#include "Runtime/Base64/DataURL.h"

namespace vek {

const std::string* stringOption(const PluginCall& call, std::string_view key)
{
    const JSValue* value = call.getValue(key);
    return value == nullptr ? nullptr : value->asString();
}

VEKFILEEncoding getEncoding(const PluginCall& call, std::string_view key)
{
    const auto name = call.getString(key);
    if (!name) {
        return VEKFILEEncoding::byteBuffer();
    }
    // The comparison is exact, so "ASCII" is not matched here and ends up as UTF-8.
    if (*name == "ascii") {
        return VEKFILEEncoding::string(VEKFILEStringEncoding::ascii);
    }
    if (*name == "utf16") {
        return VEKFILEEncoding::string(VEKFILEStringEncoding::utf16);
    }
    return VEKFILEEncoding::string(VEKFILEStringEncoding::utf8);
}

namespace {

VEKFILESearchPath searchPathNamed(const std::string* name)
{
    if (name == nullptr || name->empty()) {
        return VEKFILESearchPath::raw();
    }
    // An unknown name falls back to a directory rather than to raw, which is kept for a missing or
    // empty name.
    return VEKFILESearchPath::directory(createDirectoryType(*name).value_or(VEKFILEDirectoryType::document));
}

}  // namespace

VEKFILESearchPath getSearchPath(const PluginCall& call, std::string_view key)
{
    return searchPathNamed(stringOption(call, key));
}

std::optional<VEKFILESearchPath> searchPathOption(const PluginCall& call, std::string_view key)
{
    // Looked up directly because stringOption gives null both for an absent key and for a value
    // that is not text, and only the latter may give none.
    const JSValue* value = call.getValue(key);
    if (value != nullptr && value->asString() == nullptr) {
        return std::nullopt;
    }
    return searchPathNamed(value == nullptr ? nullptr : value->asString());
}

VEKFILESearchPath getSearchPath(const PluginCall& call, std::string_view key, const VEKFILESearchPath& defaultValue)
{
    const std::string* name = stringOption(call, key);
    if (name == nullptr || name->empty()) {
        return defaultValue;
    }
    if (auto type = createDirectoryType(*name)) {
        return VEKFILESearchPath::directory(*type);
    }
    return defaultValue;
}

bool hasDirectoryOption(const PluginCall& call, std::string_view key)
{
    const JSValue* value = call.getValue(key);
    return value == nullptr || value->asString() != nullptr;
}

std::optional<VEKFILEEncodingValueMapper> getEncodingMapper(const PluginCall& call)
{
    const JSValue* value = call.getValue("data");
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    const std::string& data = *value->asString();
    const VEKFILEEncoding encoding = getEncoding(call, "encoding");
    // With "utf8" named, "SGk=" is written as those four characters; with no encoding it is
    // decoded below to the two bytes of "Hi".
    if (auto textEncoding = encoding.stringEncoding()) {
        return VEKFILEEncodingValueMapper::string(*textEncoding, data);
    }
    auto bytes = decodeBase64OrDataURL(data);
    if (!bytes) {
        return std::nullopt;
    }
    return VEKFILEEncodingValueMapper::byteBuffer(std::move(*bytes));
}

void handlePermissionSuccess(PluginCall& call)
{
    call.setKeepAlive(false);
    call.resolve(JSObject{{"publicStorage", "granted"}});
}

}  // namespace vek
