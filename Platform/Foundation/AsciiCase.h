#pragma once

#include <algorithm>
#include <string_view>

namespace vek {

// Equal when only the case of ASCII letters differs: the comparison of URL schemes, HTTP
// header names and data-URL markers, which no locale may change.
[[nodiscard]] constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace vek
