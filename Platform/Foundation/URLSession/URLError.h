#pragma once

#include "Platform/Foundation/Error.h"

#include <string_view>

namespace vek {

// Domain of the URL session's failures and of malformed URLs.
inline constexpr std::string_view urlErrorDomain = "vek.URLError";

enum class URLErrorCode : long {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    badServerResponse = -1011,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotCreateFile = -3000,
    cannotWriteToFile = -3003,
};

// The error of a code, with its fixed description.
[[nodiscard]] Error urlError(URLErrorCode code);
// The same with what caused it, where that is known: "<description>: <cause>."
[[nodiscard]] Error urlError(URLErrorCode code, std::string_view cause);

}  // namespace vek
