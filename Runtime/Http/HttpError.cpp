/*
 * Builds an Error in httpErrorDomain whose code is the enumerator's number.
 */
#include "Runtime/Http/HttpError.h"

namespace vek {

Error httpError(HttpErrorCode code, std::string description)
{
    return Error(std::string(httpErrorDomain), static_cast<long>(code), std::move(description));
}

}  // namespace vek
