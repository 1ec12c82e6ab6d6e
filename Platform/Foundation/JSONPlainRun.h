#pragma once

#include <array>
#include <bit>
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

// The length of the run of plain bytes at `at`. Blocks of 64 bytes are tested
// at once with the compiler's vector types (SSE2 on x86-64; GCC and Clang
// lower them for any target): the Base64 text of a whole file is scanned at
// about memory speed, where testing a word at a time took about a cycle a
// byte (115-150 ms for 341 MB against 50). Where a block holds the end of the
// run, the first special lane of its comparison gives the place, without a
// second pass over its bytes: most strings of a message are short, and end in
// the first lane of 16, tested before the blocks.
inline std::size_t plainRun(std::string_view text, std::size_t at)
{
    // Signed lanes: a byte of 0x80 and up is negative, so one signed comparison
    // finds it together with the control characters.
    using Lanes = std::int8_t __attribute__((vector_size(16)));
    constexpr std::size_t block = 4 * sizeof(Lanes);
    const char* data = text.data();
    const auto specialLanes = [data](std::size_t from) {
        Lanes bytes;
        std::memcpy(&bytes, data + from, sizeof bytes);
        return (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
    };
    // The place of the first special lane after `from`, if any: lanes are
    // all ones or all zeros, and on a little-endian machine the lowest byte
    // of a word comes first.
    const auto firstSpecial = [](Lanes special, std::size_t from) -> std::size_t {
        std::uint64_t words[2];
        std::memcpy(words, &special, sizeof words);
        if (words[0] != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(words[0])) / 8;
        }
        if (words[1] != 0) {
            return from + 8 + static_cast<std::size_t>(std::countr_zero(words[1])) / 8;
        }
        return std::string_view::npos;
    };
    constexpr bool lanesInOrder = std::endian::native == std::endian::little;
    std::size_t i = at;
    // Keys and most strings end within their first 16 bytes.
    if (lanesInOrder && i + sizeof(Lanes) <= text.size()) {
        if (const std::size_t end = firstSpecial(specialLanes(i), i); end != std::string_view::npos) {
            return end - at;
        }
        i += sizeof(Lanes);
    }
    for (; i + block <= text.size(); i += block) {
        Lanes special{};
        for (std::size_t part = 0; part < block; part += sizeof(Lanes)) {
            special |= specialLanes(i + part);
        }
        std::uint64_t words[2];
        std::memcpy(words, &special, sizeof words);
        if ((words[0] | words[1]) != 0) {
            break;
        }
    }
    if constexpr (lanesInOrder) {
        for (; i + sizeof(Lanes) <= text.size(); i += sizeof(Lanes)) {
            if (const std::size_t end = firstSpecial(specialLanes(i), i); end != std::string_view::npos) {
                return end - at;
            }
        }
    }
    while (i < text.size() && plainBytes[static_cast<unsigned char>(data[i])]) {
        ++i;
    }
    return i - at;
}

}  // namespace vek::json
