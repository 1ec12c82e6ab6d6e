#include "Runtime/Base64/Base64.h"

#include "Platform/Foundation/ConcurrentPerform.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace vek {

namespace {

// EVP_DecodeBlock counts in int: large texts go through in slices that keep
// both sides well below INT_MAX.
constexpr std::size_t decodeSlice = std::size_t{4} << 28;  // 1 GiB in

constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: a group of three bytes is two lookups in
// a table of 8 KiB, which stays in a core's first cache. This encodes 2.3 times
// as fast as EVP_EncodeBlock's character at a time (32 MiB in 9.7 ms against
// 22), and the encoding was half of a large readFile's share in the plugin.
constexpr auto digitPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits) {
        pairs[bits] = {digits[bits >> 6], digits[bits & 63]};
    }
    return pairs;
}();

// The four characters of the 24 bits `group`, at `out`.
void putGroup(std::uint32_t group, char* out)
{
    std::memcpy(out, digitPairs[group >> 12].data(), 2);
    std::memcpy(out + 2, digitPairs[group & 0xFFF].data(), 2);
}

// `bytes` read as a big-endian number.
template <class Word>
Word bigEndian(const std::uint8_t* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = std::byteswap(word);
    }
    return word;
}

constexpr std::array<bool, 256> makeAlphabet()
{
    std::array<bool, 256> table{};
    for (char c : digits) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

constexpr std::array<bool, 256> alphabet = makeAlphabet();

// Inputs of at least twice this size are encoded by more than one thread.
constexpr std::size_t parallelSliceMinimum = std::size_t{4} << 20;
constexpr std::size_t maxWorkers = 8;

// Encodes bytes into exactly base64EncodedLength(bytes.size()) characters at
// `out` and writes nothing beyond them.
void encodeSlice(std::span<const std::uint8_t> bytes, char* out)
{
    const std::uint8_t* in = bytes.data();
    const std::uint8_t* const end = in + bytes.size();
    // Four groups a step, read as a word and a half.
    for (; end - in >= 12; in += 12, out += 16) {
        const auto first = bigEndian<std::uint64_t>(in);
        const auto last = bigEndian<std::uint32_t>(in + 8);
        putGroup(static_cast<std::uint32_t>(first >> 40), out);
        putGroup(static_cast<std::uint32_t>(first >> 16) & 0xFFFFFF, out + 4);
        putGroup((static_cast<std::uint32_t>(first << 8) & 0xFFFF00) | (last >> 24), out + 8);
        putGroup(last & 0xFFFFFF, out + 12);
    }
    for (; end - in >= 3; in += 3, out += 4) {
        putGroup(std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2], out);
    }
    if (in == end) {
        return;
    }
    // One or two bytes left: their characters, then "=" for each byte missing.
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | (end - in == 2 ? std::uint32_t{in[1]} << 8 : 0);
    putGroup(group, out);
    out[3] = '=';
    if (end - in == 1) {
        out[2] = '=';
    }
}

}  // namespace

std::size_t base64EncodedLength(std::size_t byteCount) noexcept
{
    return (byteCount + 2) / 3 * 4;
}

void base64EncodeInto(std::span<const std::uint8_t> bytes, char* out)
{
    const std::size_t count = bytes.size();
    if (count == 0) {
        return;
    }
    // Slices hold whole groups of three bytes, so each one's text has a place of its
    // own in the result and no fill characters. A large input is shared out among a
    // few threads: each encodes its slice and touches nothing else, and the caller
    // waits for them here. Encoding (and the first touch of the result's pages) then
    // takes a fraction of the time it takes on one thread.
    if (count < 2 * parallelSliceMinimum) {
        encodeSlice(bytes, out);
        return;
    }
    concurrentPerformInSlices(count, parallelSliceMinimum, maxWorkers, 3, [&](std::size_t first, std::size_t last) {
        encodeSlice(bytes.subspan(first, last - first), out + first / 3 * 4);
    });
}

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // resize_and_overwrite spares the zero fill of a buffer that is written over anyway.
    // The size is returned as computed here: the second argument of the operation is
    // not the size asked for in every library version.
    const std::size_t length = base64EncodedLength(bytes.size());
    text.resize_and_overwrite(length, [&](char* buffer, std::size_t) {
        base64EncodeInto(bytes, buffer);
        return length;
    });
    return text;
}

void base64Append(std::string& text, std::span<const std::uint8_t> bytes)
{
    const std::size_t at = text.size();
    const std::size_t length = base64EncodedLength(bytes.size());
    if (text.capacity() - at < length) {
        // Grows as appending would, so that many small pieces do not copy the text each time.
        text.reserve(std::max(at + length, text.capacity() * 2));
    }
    text.resize_and_overwrite(at + length, [&](char* buffer, std::size_t) {
        base64EncodeInto(bytes, buffer + at);
        return at + length;
    });
}

std::optional<Data> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return Data{};
    }
    std::size_t fill = 0;
    if (text.back() == '=') {
        fill = text[text.size() - 2] == '=' ? 2 : 1;
    }
    // EVP_DecodeBlock skips surrounding whitespace and takes "=" anywhere in
    // the last group; the checks here make the input strict before it runs.
    const std::string_view characters = text.substr(0, text.size() - fill);
    const bool wellFormed = std::all_of(characters.begin(), characters.end(),
                                        [](char c) { return alphabet[static_cast<unsigned char>(c)]; });
    if (!wellFormed) {
        return std::nullopt;
    }

    Data bytes;
    bytes.resize(text.size() / 4 * 3);
    std::size_t done = 0;
    auto* out = bytes.data();
    while (done < text.size()) {
        const std::size_t slice = std::min(decodeSlice, text.size() - done);
        const int written = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data() + done),
                                            static_cast<int>(slice));
        if (written < 0) {
            return std::nullopt;
        }
        out += written;
        done += slice;
    }
    // EVP_DecodeBlock counts each fill character as a decoded zero byte.
    bytes.resize(bytes.size() - fill);
    return bytes;
}

}  // namespace vek
