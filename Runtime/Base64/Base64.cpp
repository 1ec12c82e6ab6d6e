#include "Runtime/Base64/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

namespace vek {

namespace {

// EVP_EncodeBlock and EVP_DecodeBlock count in int: large buffers go through
// in slices that keep both sides well below INT_MAX.
constexpr std::size_t encodeStep = std::size_t{3} << 28;  // 768 MiB in, 1 GiB out
constexpr std::size_t decodeSlice = std::size_t{4} << 28;  // 1 GiB in

constexpr std::array<bool, 256> makeAlphabet()
{
    std::array<bool, 256> table{};
    for (char c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<unsigned char>(c)] = true;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        table[static_cast<unsigned char>(c)] = true;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<unsigned char>(c)] = true;
    }
    table['+'] = true;
    table['/'] = true;
    return table;
}

constexpr std::array<bool, 256> alphabet = makeAlphabet();

// Inputs of at least twice this size are encoded by more than one thread.
constexpr std::size_t parallelSliceMinimum = std::size_t{4} << 20;
constexpr std::size_t maxWorkers = 8;

// Encodes bytes into exactly base64EncodedLength(bytes.size()) characters at
// `out` and writes nothing beyond them. EVP_EncodeBlock ends its output with
// a NUL, so the last group (one to three bytes) goes through a small buffer.
void encodeSlice(std::span<const std::uint8_t> bytes, unsigned char* out)
{
    const std::size_t count = bytes.size();
    if (count == 0) {
        return;
    }
    const std::size_t tail = count % 3 == 0 ? 3 : count % 3;
    const std::size_t body = count - tail;
    std::size_t done = 0;
    while (done < body) {
        const std::size_t slice = std::min(encodeStep, body - done);
        out += EVP_EncodeBlock(out, bytes.data() + done, static_cast<int>(slice));
        done += slice;
    }
    std::array<unsigned char, 5> last{};
    EVP_EncodeBlock(last.data(), bytes.data() + body, static_cast<int>(tail));
    std::memcpy(out, last.data(), 4);
}

}  // namespace

std::size_t base64EncodedLength(std::size_t byteCount) noexcept
{
    return (byteCount + 2) / 3 * 4;
}

void base64EncodeInto(std::span<const std::uint8_t> bytes, char* destination)
{
    const std::size_t count = bytes.size();
    if (count == 0) {
        return;
    }
    auto* out = reinterpret_cast<unsigned char*>(destination);
    // Slices hold whole groups of three bytes, so each one's text has a place of its
    // own in the result and no fill characters. A large input is shared out among a
    // few threads: each encodes its slice and touches nothing else, and the caller
    // waits for them here. Encoding (and the first touch of the result's pages) then
    // takes a fraction of the time it takes on one thread.
    if (count < 2 * parallelSliceMinimum) {
        encodeSlice(bytes, out);
        return;
    }
    const unsigned hardware = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::clamp<std::size_t>(count / parallelSliceMinimum, 1, std::min<std::size_t>(hardware, maxWorkers));
    const std::size_t groups = (count + 2) / 3;
    const std::size_t groupsPerSlice = (groups + workers - 1) / workers;
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t worker = 1; worker < workers; ++worker) {
        const std::size_t first = std::min(count, worker * groupsPerSlice * 3);
        const std::size_t last = std::min(count, first + groupsPerSlice * 3);
        if (first < last) {
            helpers.emplace_back([=] { encodeSlice(bytes.subspan(first, last - first), out + first / 3 * 4); });
        }
    }
    encodeSlice(bytes.subspan(0, std::min(count, groupsPerSlice * 3)), out);
    helpers.clear();  // joins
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
