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

// The length of the run of plain bytes at `at`. Blocks of 64 bytes are tested
// at once with the compiler's vector types (SSE2 on x86-64; GCC and Clang
// lower them for any target): the Base64 text of a whole file is scanned at
// about memory speed, where testing a word at a time took about a cycle a
// byte (115-150 ms for 341 MB against 50). The byte loop then finds where in
// its block the run ends.
inline std::size_t plainRun(std::string_view text, std::size_t at)
{
    // Signed lanes: a byte of 0x80 and up is negative, so one signed comparison
    // finds it together with the control characters.
    using Lanes = std::int8_t __attribute__((vector_size(16)));
    constexpr std::size_t block = 4 * sizeof(Lanes);
    const char* data = text.data();
    std::size_t i = at;
    for (; i + block <= text.size(); i += block) {
        Lanes special{};
        for (std::size_t part = 0; part < block; part += sizeof(Lanes)) {
            Lanes bytes;
            std::memcpy(&bytes, data + i + part, sizeof bytes);
            special |= (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
        }
        std::uint64_t words[2];
        std::memcpy(words, &special, sizeof words);
        if ((words[0] | words[1]) != 0) {
            break;
        }
    }
    while (i < text.size() && plainBytes[static_cast<unsigned char>(data[i])]) {
        ++i;
    }
    return i - at;
}

}  // namespace vek::json
