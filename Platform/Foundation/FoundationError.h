#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"

namespace vek {

// Domain of Foundation's own failures that have no errno (text that does not fit its
// encoding, for example).
inline constexpr std::string_view foundationErrorDomain = "vek.Foundation";

enum class FoundationErrorCode : long {
    fileReadInapplicableStringEncoding = 261,
    fileWriteInapplicableStringEncoding = 517,
    fileNotPrivate = 640,
    fileOutsideDirectory = 641,  // a confined path led out of its directory when used
};

[[nodiscard]] Error foundationError(FoundationErrorCode code, std::string description);

}  // namespace vek
