#pragma once

#include "Runtime/WebView/Gtk/MemoryFilePool.h"
#include "vekshell/CallResult.h"

#include <cstddef>
#include <expected>
#include <string>

namespace vek {

// The longest string a page's engine makes (2^31 - 1 characters): a longer
// text cannot reach the page.
inline constexpr std::size_t longestPageString = 2147483647;

// The call's rejection ("BRIDGE") because its text of `length` characters is
// longer than a page's string.
[[nodiscard]] CallError answerTooLongForPage(std::size_t length);

// The call's rejection ("BRIDGE") because its answer could not be made ready
// for the page, for the reason `why`.
[[nodiscard]] CallError answerNotHandedOver(const std::string& why);

// Writes the text `text` makes into `file` from its start, while it is made:
// when the text outgrows the file, the file grows to twice its size (or to
// what the piece needs). The text's length; the text's own rejection when it
// fails part-way; answerTooLongForPage once it would be longer than `longest`
// characters; answerNotHandedOver when the file cannot grow. After a failure
// what the file holds is no answer.
[[nodiscard]] std::expected<std::size_t, CallError> writeStreamInto(MemoryFilePool::Lease& file,
                                                                    const StreamedString& text,
                                                                    std::size_t longest = longestPageString);

}  // namespace vek
