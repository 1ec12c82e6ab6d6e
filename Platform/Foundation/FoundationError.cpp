/*
 * Builds an Error in Foundation's own domain from a code and a moved-in description.
 */
#include "Platform/Foundation/FoundationError.h"

#include <string>
#include <utility>

namespace vek {

Error foundationError(FoundationErrorCode code, std::string description)
{
    return Error(std::string(foundationErrorDomain), static_cast<long>(code), std::move(description));
}

}  // namespace vek
