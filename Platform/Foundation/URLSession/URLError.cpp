/*
 * Builds the URL session's errors from a code: the domain, the code's number and an English
 * sentence. Both overloads take the sentence from describe(), and the one with a cause works the
 * cause in before the closing full stop.
 */
#include "Platform/Foundation/URLSession/URLError.h"

#include <string>

namespace vek {
namespace {

// The results are string literals, so the pointer stays valid for the whole run.
const char* describe(URLErrorCode code)
{
    // There is no default label, so a compiler that checks enum switches can point out a new code
    // that has no sentence yet.
    switch (code) {
    case URLErrorCode::cancelled:
        return "The download was cancelled.";
    case URLErrorCode::badURL:
        return "The URL is malformed.";
    case URLErrorCode::timedOut:
        return "The request timed out.";
    case URLErrorCode::unsupportedURL:
        return "The URL's scheme is not supported; only http and https are.";
    case URLErrorCode::cannotFindHost:
        return "No server with the URL's host name could be found.";
    case URLErrorCode::cannotConnectToHost:
        return "Could not connect to the server.";
    case URLErrorCode::networkConnectionLost:
        return "The network connection was lost.";
    case URLErrorCode::httpTooManyRedirects:
        return "The server redirected too many times.";
    case URLErrorCode::badServerResponse:
        return "The server's answer could not be understood.";
    case URLErrorCode::secureConnectionFailed:
        return "A secure connection to the server could not be made.";
    case URLErrorCode::serverCertificateUntrusted:
        return "The server's certificate is not trusted.";
    case URLErrorCode::cannotCreateFile:
        return "The download's temporary file could not be created.";
    case URLErrorCode::cannotWriteToFile:
        return "The download's temporary file could not be written.";
    // Leaves the switch for the sentence below, as does a value that matches no enumerator.
    case URLErrorCode::unknown:
        break;
    }
    return "The download failed for an unknown reason.";
}

}  // namespace

Error urlError(URLErrorCode code)
{
    return Error(std::string(urlErrorDomain), static_cast<long>(code), describe(code));
}

Error urlError(URLErrorCode code, std::string_view cause)
{
    std::string description = describe(code);
    // "The request timed out." with the cause "no reply" becomes "The request timed out: no
    // reply."; a cause that brings its own full stop gets no second one.
    if (description.ends_with('.')) {
        description.pop_back();
    }
    description.append(": ").append(cause);
    if (!description.ends_with('.')) {
        description.push_back('.');
    }
    return Error(std::string(urlErrorDomain), static_cast<long>(code), std::move(description));
}

}  // namespace vek
