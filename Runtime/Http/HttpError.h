#pragma once

#include "Platform/Foundation/Error.h"

#include <string>
#include <string_view>

namespace vek {

// Domain of the request builder's own failures (the bad-URL error is the URL session's).
inline constexpr std::string_view httpErrorDomain = "vek.HttpRequest";

enum class HttpErrorCode : long {
    invalidMethod = 1,
    invalidHeader = 2,
    invalidBody = 3,
};

[[nodiscard]] Error httpError(HttpErrorCode code, std::string description);

}  // namespace vek
