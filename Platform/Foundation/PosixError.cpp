#include "Platform/Foundation/PosixError.h"

#include <cstring>
#include <string>

namespace vek {

Error posixError(int errnum, std::string_view action, std::string_view path)
{
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text, which may or may not be buffer.
    const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
    std::string description = "Couldn't ";
    description.append(action).append(" '").append(path).append("': ").append(text).append(".");
    return Error(std::string(posixErrorDomain), errnum, std::move(description));
}

}  // namespace vek
