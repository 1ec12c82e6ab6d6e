#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vek::json {

// Bytes a JSON string may carry as they are: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0x20; c < 0x80; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

// The length of the run of plain bytes at `at`. Eight bytes at a time: a word
// has a byte below 0x20, a quote, a backslash or a byte of 0x80 and up exactly
// when the expression below has a high bit set.
inline std::size_t plainRun(std::string_view text, std::size_t at)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const char* data = text.data();
    std::size_t i = at;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                      ((backslash - ones) & ~backslash) | word;
        if ((special & highs) != 0) {
            break;
        }
    }
    while (i < text.size() && plainBytes[static_cast<unsigned char>(data[i])]) {
        ++i;
    }
    return i - at;
}

}  // namespace vek::json
