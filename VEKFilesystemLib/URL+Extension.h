#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"

namespace vek {

// The path the library hands to the file manager, compares and reports: the URL's path
// with percent-escapes decoded, without a trailing slash (the root stays "/"). Every
// existence test, comparison and error text of the library goes through it, so a
// directory URL and the same location without its slash lead to the same item.
[[nodiscard]] std::string urlPath(const URL& url);

// The repair of a location's URL, given whether the item exists and is a folder: a
// trailing slash for a folder, or for a missing item whose last component has no
// extension; every run of slashes collapsed to one (a "file:///" stays); then the text
// read again as a URL, which leaves the URL as it was (slash added) when the text is
// not one.
[[nodiscard]] URL repairedPathComponents(const URL& url, bool exists, bool isDirectory);

// The same repair, without reading the text again, for the URLs it can settle: an
// unconfined "file:///" URL without query or fragment whose path holds only characters
// a URL path keeps as they are and whole escapes, and no run of slashes. Then the
// repair adds at most the slash, and the text reads back as the URL it came from.
// None for any other URL; the answer, when there is one, is repairedPathComponents's.
// `url` is taken only when there is an answer; otherwise it is left as it was.
[[nodiscard]] std::optional<URL> quicklyRepairedPathComponents(URL&& url, bool exists, bool isDirectory);

}  // namespace vek
