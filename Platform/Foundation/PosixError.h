#pragma once

#include <string_view>

#include "Platform/Foundation/Error.h"

namespace vek {

// Domain of errors that carry an errno value as their code.
inline constexpr std::string_view posixErrorDomain = "POSIX";

// An error for a failed system call: "Couldn't <action> '<path>': <system text>."
[[nodiscard]] Error posixError(int errnum, std::string_view action, std::string_view path);

}  // namespace vek
