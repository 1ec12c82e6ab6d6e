#pragma once

#include <string>

#include "Platform/Foundation/URL.h"

namespace vek {

// The path the library hands to the file manager, compares and reports: the URL's path
// with percent-escapes decoded, without a trailing slash (the root stays "/"). Every
// existence test, comparison and error text of the library goes through it, so a
// directory URL and the same location without its slash lead to the same item.
[[nodiscard]] std::string urlPath(const URL& url);

}  // namespace vek
