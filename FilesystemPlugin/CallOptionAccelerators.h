#pragma once

#include "vekshell/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"

#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Readers of a file call's options, and the permission answer.

// The text under `key`, read in place; none when the option is absent or no text.
[[nodiscard]] const std::string* stringOption(const PluginCall& call, std::string_view key);

// The encoding under `key`: "ascii" and "utf16" name theirs, any other text
// (in any letter case, "utf8" included) is UTF-8, and an absent option means
// bytes, which travel as Base64.
[[nodiscard]] VEKFILEEncoding getEncoding(const PluginCall& call, std::string_view key);

// The search path under `key`: absent or empty is raw, a directory name is that
// directory, and any other text is the documents directory.
[[nodiscard]] VEKFILESearchPath getSearchPath(const PluginCall& call, std::string_view key);
// As above, except that absent, empty or unknown text gives `defaultValue`. Both
// expect hasDirectoryOption to have been checked: a value that is not text is no
// directory, and must not pass as "absent" (which would turn containment off).
[[nodiscard]] VEKFILESearchPath getSearchPath(const PluginCall& call, std::string_view key,
                                              const VEKFILESearchPath& defaultValue);

// getSearchPath(call, key) where hasDirectoryOption(call, key) holds, else none: the
// option looked up once.
[[nodiscard]] std::optional<VEKFILESearchPath> searchPathOption(const PluginCall& call, std::string_view key);

// Whether the option under `key` can name a search path: absent, or text. Any other
// value (a number, null, an array) is invalid input of the method.
[[nodiscard]] bool hasDirectoryOption(const PluginCall& call, std::string_view key);

// The contents to write, from "data" and "encoding": text as given when an
// encoding is named; otherwise "data" is Base64 or a data URL and its bytes are
// written. None when "data" is absent or does not decode.
[[nodiscard]] std::optional<VEKFILEEncodingValueMapper> getEncodingMapper(const PluginCall& call);

// Answers a permission request: storage is always granted.
void handlePermissionSuccess(PluginCall& call);

}  // namespace vek
