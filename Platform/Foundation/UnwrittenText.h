#pragma once

#include <cstddef>
#include <string>

namespace vek {

// A string of `length` characters that are not yet written, for a large text written
// once in place, piece by piece (Base64 encoded straight into its places, a copy out of
// shared memory). Where the
// system lets it, the pages of a large one are huge pages: they fault in and free
// hundreds of times fewer, which for a text of hundreds of megabytes costs more than
// writing it. The characters must all be written before the text is read.
[[nodiscard]] std::string unwrittenText(std::size_t length);

}  // namespace vek
