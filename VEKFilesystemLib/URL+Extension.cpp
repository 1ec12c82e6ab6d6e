#include "VEKFilesystemLib/URL+Extension.h"

namespace vek {

std::string urlPath(const URL& url)
{
    return url.path();
}

}  // namespace vek
